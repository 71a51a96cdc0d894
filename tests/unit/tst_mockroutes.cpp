// The mock server's ordinary replies as the client sees them, through
// QNetworkAccessManager over verified TLS: the demo data's routes, the
// socket-free entry, the data loader, tokens and state, compression.

#include "mockclient.h"
#include "mockfixture.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>

// Sends requests to an in-process mock server and checks status, content type, body, and what the
// server then holds as state and as recorded requests. Requests go over the network through
// call(), send() or a raw client, or straight into respond(), which takes no socket; two tests run
// both ways and compare the answers. Each test function, and so each data row, builds its own
// server, so a started machine or a changed password cannot leak into the next one. Tokens mostly
// come from issueToken(), so that a test of another route does not depend on the login route.
class TestMockRoutes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void demoReplies_data();
    void demoReplies();
    // Shares the demo table, so a row added there is also checked against respond(). The test
    // reads only the four request columns, because its expected values come from the network
    // reply.
    void respondMatchesNetwork_data() { demoReplies_data(); }
    void respondMatchesNetwork();
    void respondSkipsScriptsAndRecords();
    void repliesKeepMemberOrderAndStayUtf8();
    void loaderTakesOnlyIntIds_data();
    void loaderTakesOnlyIntIds();
    void loginIssuesFreshTokens();
    void operationsChangeState();
    void passwordChangeHoldsAtNextLogin();
    void compressesOnlyWhenAsked_data();
    void compressesOnlyWhenAsked();
    void userSegmentKeepsEncodedSlash();
    void longPathsOnASmallStack_data();
    void longPathsOnASmallStack();
    void recordsRequests();
    void manyQueries();
};

// Each row: a request (token "demo" or "other": a token of that user), the
// HTTP status and the envelope code of the reply (-1: not JSON).
void TestMockRoutes::demoReplies_data()
{
    // The values of each row below are streamed in the order of these columns and must have
    // exactly their types; Qt Test stops on a mismatch.
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("tokenOf");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");

    // A typed empty body: the column holds QByteArray, so a plain "" would have the wrong type.
    const QByteArray none;
    QTest::newRow("health") << "GET"
                            << "/api/v1/auth/health" << none << "" << 200 << -1;
    QTest::newRow("login right") << "POST"
                                 << "/api/v1/auth/login" << loginBody("demo", "demo-password") << "" << 200 << 0;
    QTest::newRow("login wrong") << "POST"
                                 << "/api/v1/auth/login" << loginBody("demo", "nope") << "" << 200 << 1;
    // An unknown user gets the same code as a wrong password, so the reply does not tell the two
    // apart.
    QTest::newRow("login unknown") << "POST"
                                   << "/api/v1/auth/login" << loginBody("nobody", "x") << "" << 200 << 1;
    // The refusal is in the envelope alone: HTTP stays 200 while the code is 423, so a client that
    // looks only at the HTTP status would take it for a success.
    QTest::newRow("login locked") << "POST"
                                  << "/api/v1/auth/login" << loginBody("locked", "locked-password") << "" << 200 << 423;
    // "[1]" is valid JSON but not an object, which is refused as a bad request in both the HTTP
    // status and the code.
    QTest::newRow("login not json") << "POST"
                                    << "/api/v1/auth/login" << QByteArray("[1]") << "" << 400 << 400;
    QTest::newRow("no token") << "GET"
                              << "/api/v1/users/demo/vms" << none << "" << 401 << 401;
    QTest::newRow("heartbeat no token") << "POST"
                                        << "/api/v1/users/heartbeat" << none << "" << 401 << 401;
    QTest::newRow("heartbeat") << "POST"
                               << "/api/v1/users/heartbeat" << none << "demo" << 200 << 0;
    QTest::newRow("own list") << "GET"
                              << "/api/v1/users/demo/vms" << none << "demo" << 200 << 0;
    // "%65" is "e", so the segment decodes to "demo". The owner check has to compare the decoded
    // name, or this would be a 403.
    QTest::newRow("own list encoded") << "GET"
                                      << "/api/v1/users/d%65mo/vms" << none << "demo" << 200 << 0;
    QTest::newRow("other's list") << "GET"
                                  << "/api/v1/users/other/vms" << none << "demo" << 403 << 403;
    QTest::newRow("status") << "GET"
                            << "/api/v1/vm/101/currentstatus" << none << "demo" << 200 << 0;
    QTest::newRow("restore point") << "GET"
                                   << "/api/v1/vm/101/hasmilestone" << none << "demo" << 200 << 0;
    QTest::newRow("no restore point") << "GET"
                                      << "/api/v1/vm/102/hasmilestone" << none << "demo" << 200 << 1;
    // Machine 201 exists, as operationsChangeState() shows, yet the reply is the same 404 as for
    // the unknown id 999. A foreign user name in a list path, in contrast, gives 403.
    QTest::newRow("other's machine") << "GET"
                                     << "/api/v1/vm/201/currentstatus" << none << "demo" << 404 << 404;
    QTest::newRow("unknown machine") << "POST"
                                     << "/api/v1/vm/999/start" << none << "demo" << 404 << 404;
    QTest::newRow("machine login") << "GET"
                                   << "/api/v1/vm/101/login" << none << "demo" << 200 << 0;
    QTest::newRow("rdp") << "GET"
                         << "/api/v1/vm/101/rdp" << none << "demo" << 200 << -1;
    // The path is known for POST only; another method counts as an unknown route and gives 404,
    // not 405.
    QTest::newRow("wrong method") << "GET"
                                  << "/api/v1/vm/101/start" << none << "demo" << 404 << 404;
    QTest::newRow("unknown path") << "GET"
                                  << "/api/v1/nothing" << none << "demo" << 404 << 404;
    // The token is checked before the route: without one, even a path that does not exist gives
    // 401, where the row above with a token gives 404.
    QTest::newRow("unknown path no token") << "DELETE"
                                           << "/nothing" << none << "" << 401 << 401;
    // The query string takes no part in the route match.
    QTest::newRow("query string") << "GET"
                                  << "/api/v1/vm/101/currentstatus?x=1" << none << "demo" << 200 << 0;
    QTest::newRow("list with an extra segment") << "GET"
                                                << "/api/v1/users/demo/x/vms" << none << "demo" << 404 << 404;
    // 4294967397 is 2^32 + 101. Cut down to 32 bits it would become 101, demo's own machine, and
    // the reply would be 200; the 404 proves that the id is range-checked.
    QTest::newRow("id beyond int") << "GET"
                                   << "/api/v1/vm/4294967397/currentstatus" << none << "demo" << 404 << 404;
}

// Runs one row against a fresh fixture: first the checks that hold for the whole table, then those
// that belong to a single row, chosen by its name.
void TestMockRoutes::demoReplies()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, tokenOf);
    QFETCH(int, status);
    QFETCH(int, code);

    MockFixture fixture;
    // A failed QVERIFY leaves the function, so a server that did not start is reported here and
    // not as a string of odd network errors.
    QVERIFY(fixture.isRunning());
    const QString token =
        tokenOf.isEmpty() ? QString() : QString::fromStdString(fixture.server().issueToken(tokenOf.toStdString()));
    QNetworkAccessManager manager;
    const Result result = call(manager, method, fixture.url(path), body, token);

    QVERIFY(result.finished);
    QCOMPARE(result.status, status);
    // Rows with -1 carry plain text or an RDP file and no envelope; their content is checked by
    // name further down.
    if (code >= 0) {
        QCOMPARE(result.contentType, QStringLiteral("application/json"));
        const QJsonObject reply = result.json();
        QVERIFY2(reply.contains("code"), result.body.constData());
        // The default -1 matters: a code that is not a number would otherwise read as 0 and pass
        // for a success.
        QCOMPARE(reply.value("code").toInt(-1), code);
        if (code != 0)
            QVERIFY(!reply.value("message").toString().isEmpty());
    }

    // The row name picks the extra checks, so renaming a row in demoReplies_data() without
    // changing it here drops those checks silently.
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QJsonValue data = result.json().value("data");
    if (tag == "health") {
        QCOMPARE(result.body, QByteArray("ok"));
        QCOMPARE(result.contentType, QStringLiteral("text/plain"));
    } else if (tag == "login right") {
        QCOMPARE(data["username"].toString(), QStringLiteral("demo"));
        QVERIFY(data["token"].toString().size() >= 32);
    } else if (tag.startsWith("own list")) {
        // The prefix covers both "own list" and "own list encoded", which must give the same four
        // machines.
        const QJsonArray machines = data.toArray();
        QCOMPARE(machines.size(), 4);
        QCOMPARE(machines.at(0)["vmid"].toInt(), 101);
        QCOMPARE(machines.at(0)["vm_name"].toString(), QStringLiteral("Office Desktop"));
    } else if (tag == "status") {
        QCOMPARE(data["status"].toString(), QStringLiteral("running"));
    } else if (tag == "machine login") {
        // Skipping empty parts keeps double spaces from counting as words, so a size of at least 2
        // means two real words. The file name must then be a whole word of the command, not just a
        // piece of one.
        const QStringList parts = data["command"].toString().split(' ', Qt::SkipEmptyParts);
        QVERIFY(parts.size() >= 2);
        QVERIFY(parts.contains("template.rdp"));
    } else if (tag == "rdp") {
        QCOMPARE(result.contentType, QStringLiteral("application/x-rdp"));
        QVERIFY(result.body.contains("full address:s:"));
        QVERIFY(result.body.contains("username:s:demo"));
    }
}

// The socket-free entry gives what the network gives, for every request of
// the demo table, and records nothing.
void TestMockRoutes::respondMatchesNetwork()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, tokenOf);

    MockFixture fixture;
    const QString token =
        tokenOf.isEmpty() ? QString() : QString::fromStdString(fixture.server().issueToken(tokenOf.toStdString()));
    QNetworkAccessManager manager;
    // The network request goes first and is the only one that may be recorded; the same token then
    // serves the direct request, so both run with equal rights.
    const Result network = call(manager, method, fixture.url(path), body, token);
    QVERIFY(network.finished);

    vdimock::Request request;
    // Only the target is filled in, encoded and with its query string, as a client would send it;
    // respond() has to work out the route from it.
    request.method = method.toStdString();
    request.target = path.toStdString();
    request.body = body.toStdString();
    if (!token.isEmpty())
        request.headers["Authorization"] = "Bearer " + token.toStdString();
    const vdimock::Response direct = fixture.server().respond(request);
    QCOMPARE(direct.status, network.status);
    QCOMPARE(QString::fromStdString(direct.contentType), network.contentType);
    // Each login issues a new token, so the two bodies of this row differ by design and only the
    // code can be compared. The other replies must match byte for byte.
    if (QTest::currentDataTag() == QByteArray("login right"))
        QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(direct.body))["code"].toInt(-1), 0);
    else
        QCOMPARE(QByteArray::fromStdString(direct.body), network.body);
    // One entry, from the network call: respond() has added none.
    QCOMPARE(fixture.requests().size(), 1);
}

// Checks that respond() ignores scripts and leaves no record, while it still checks tokens,
// changes state and refuses broken bodies like the real route.
void TestMockRoutes::respondSkipsScriptsAndRecords()
{
    vdimock::MockServer server; // never started: no socket involved
    server.loadDemoData();
    // The script covers every method on the health path and would answer 503 or not at all. The
    // plain 200 "ok" below shows that respond() does not consult it.
    vdimock::Script busy;
    busy.status = 503;
    busy.neverAnswer = true;
    server.script("*", "/api/v1/auth/health", busy);
    vdimock::Request health;
    health.method = "GET";
    // Here the path is set and the target left empty; the other direct requests do the reverse,
    // and respond() serves both.
    health.path = "/api/v1/auth/health";
    const vdimock::Response ok = server.respond(health);
    QCOMPARE(ok.status, 200);
    QCOMPARE(ok.body, std::string("ok"));

    vdimock::Request start;
    start.method = "POST";
    start.target = "/api/v1/vm/102/start";
    QCOMPARE(server.respond(start).status, 401);
    // Lower case here, "Authorization" in other tests: both spellings must be found, since header
    // names ignore case.
    start.headers["authorization"] = "Bearer " + server.issueToken("demo");
    QCOMPARE(server.respond(start).status, 200);
    // The direct entry really runs the operation: machine 102 is stopped in the demo data.
    QCOMPARE(server.machineStatus(102), std::string("running"));

    // The valid token is taken over from the request above, so that each 400 below is about the
    // body and not a 401 in disguise.
    vdimock::Request malformed;
    malformed.method = "PUT";
    malformed.target = "/api/v1/users/password";
    malformed.headers = start.headers;
    // Empty, cut off, not an object, or followed by extra text. The body with a NUL needs its
    // length of 8 spelled out, since a string built from the bare literal would end at the NUL and
    // lose the last brace. The 5000 open brackets would take a recursive parser 5000 levels deep.
    const std::string bodies[] = {"",
                                  "{",
                                  "{\"username\":",
                                  "[]",
                                  "\"x\"",
                                  "{\"a\":1}}",
                                  std::string("{\"a\":1\0}", 8),
                                  "{\"username\":\"demo\",\"newPassword\":\"\xff\"",
                                  "{\"username\":\"demo\"," + std::string(5000, '[')};
    for (const std::string &body : bodies) {
        malformed.body = body;
        QCOMPARE(server.respond(malformed).status, 400);
    }
    // A refused body must not have changed the password on the way.
    QCOMPARE(server.passwordOf("demo"), std::string("demo-password"));
    QVERIFY(server.requests().empty());
}

// Replies list their members in a fixed order, and a name that is not
// UTF-8 still makes a valid reply.
void TestMockRoutes::repliesKeepMemberOrderAndStayUtf8()
{
    vdimock::MockServer server;
    server.addUser("u", "p");
    vdimock::Machine machine;
    machine.id = 7;
    // The name holds a byte that is not valid in UTF-8 and a quote that JSON has to escape.
    machine.name = "a\xff\"b";
    machine.os = "linux";
    server.addMachine("u", machine);
    vdimock::Request list;
    list.method = "GET";
    list.target = "/api/v1/users/u/vms";
    list.headers["authorization"] = "Bearer " + server.issueToken("u");
    // Compared as text, because a parsed object would hide the member order. The byte 0xFF comes
    // out as EF BF BD, the UTF-8 form of the replacement character U+FFFD, and the quote with a
    // backslash before it.
    QCOMPARE(server.respond(list).body,
             std::string("{\"code\":0,\"data\":[{\"vmid\":7,\"vm_name\":\"a\xef\xbf\xbd\\\"b\",\"os\":\"linux\"}]}"));

    vdimock::Request login;
    login.method = "POST";
    login.target = "/api/v1/auth/login";
    // The password comes before the user name here, while the reply has to keep its own order
    // whatever the order of the request.
    login.body = R"({"password":"p","username":"u"})";
    const std::string reply = server.respond(login).body;
    // The token differs at each login, so the reply is checked in two pieces: the text up to the
    // token, and the text that follows it.
    const std::string start = R"({"code":0,"data":{"token":")";
    QCOMPARE(reply.substr(0, start.size()), start);
    QVERIFY(reply.find(R"(","username":"u"}})") != std::string::npos);
    login.body = R"({"password":"wrong","username":"u"})";
    QCOMPARE(server.respond(login).body, std::string(R"({"code":1,"message":"Invalid username or password"})"));
}

// A machine id of the data file is taken only as a whole number in int
// range; any other value refuses the whole file, which then adds nothing.
void TestMockRoutes::loaderTakesOnlyIntIds_data()
{
    // Raw JSON text, not a number: it is pasted into the file as it stands, so a row can also hold
    // a string, null or a number that no int can represent.
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("small") << QByteArray("0") << true;
    QTest::newRow("int max") << QByteArray("2147483647") << true;
    // Judged by value, not by spelling: 101.0 is a whole number and is taken as 101.
    QTest::newRow("whole as a fraction") << QByteArray("101.0") << true;
    // 2^31, the first value past int; narrowed without a check it would wrap to a negative id.
    QTest::newRow("int max + 1") << QByteArray("2147483648") << false;
    QTest::newRow("int min - 1") << QByteArray("-2147483649") << false;
    QTest::newRow("ten digits") << QByteArray("10111111111") << false;
    // Past the range of a double (about 1.8e308), so it has no finite value to test for being
    // whole.
    QTest::newRow("huge") << QByteArray("1e400") << false;
    QTest::newRow("fraction") << QByteArray("1.5") << false;
    QTest::newRow("string") << QByteArray("\"101\"") << false;
    QTest::newRow("null") << QByteArray("null") << false;
}

void TestMockRoutes::loaderTakesOnlyIntIds()
{
    QFETCH(QByteArray, id);
    QFETCH(bool, accepted);
    vdimock::MockServer server;
    const QByteArray data = R"({"users":[{"name":"u","password":"p","machines":[{"id":)" + id + R"(,"name":"m"}]}]})";
    QCOMPARE(server.loadData(data.toStdString()), accepted);
    // A token is issued only for a known user. The user stands before the bad machine in the file,
    // so an empty token shows that nothing was kept from the part already read.
    const std::string token = server.issueToken("u");
    QCOMPARE(!token.empty(), accepted);
    if (!accepted)
        return;
    vdimock::Request status;
    status.method = "GET";
    // The id goes through double to get the spelling of an int: "101.0" becomes 101 and the path
    // ends in /vm/101/currentstatus.
    status.target = "/api/v1/vm/" + std::to_string(int(id.toDouble())) + "/currentstatus";
    status.headers["authorization"] = "Bearer " + token;
    QCOMPARE(server.respond(status).status, 200);
}

void TestMockRoutes::loginIssuesFreshTokens()
{
    MockFixture fixture;
    QNetworkAccessManager manager;
    const QString url = fixture.url("/api/v1/auth/login");
    const QString first = call(manager, "POST", url, loginBody("demo", "demo-password")).data("token").toString();
    // The same user and password again, to show that a login neither hands out the old token nor
    // ends it.
    const QString second = call(manager, "POST", url, loginBody("demo", "demo-password")).data("token").toString();
    QVERIFY(!first.isEmpty());
    QVERIFY(first != second);
    QCOMPARE(QString::fromStdString(fixture.server().lastToken()), second);
    // Both stay valid; a made-up one does not.
    QCOMPARE(call(manager, "POST", fixture.url("/api/v1/users/heartbeat"), {}, first).status, 200);
    QCOMPARE(call(manager, "POST", fixture.url("/api/v1/users/heartbeat"), {}, second).status, 200);
    // One character more than a valid token: a comparison by prefix would let it through, so the
    // whole token has to match.
    QCOMPARE(call(manager, "POST", fixture.url("/api/v1/users/heartbeat"), {}, first + "0").status, 401);
}

// Walks machines through their operations and reads the state from the server object after each
// one, so that a reply of 0 without an effect is caught.
void TestMockRoutes::operationsChangeState()
{
    MockFixture fixture;
    vdimock::MockServer &server = fixture.server();
    const QString token = QString::fromStdString(server.issueToken("demo"));
    QNetworkAccessManager manager;
    // Gives the code of the envelope, or -1 if the reply has none, so a failed request cannot pass
    // for code 0.
    const auto post = [&](int id, const char *operation) {
        return call(manager, "POST", fixture.url(QStringLiteral("/api/v1/vm/%1/%2").arg(id).arg(operation)), {}, token)
            .json()["code"]
            .toInt(-1);
    };

    QCOMPARE(server.machineStatus(102), std::string("stopped"));
    QCOMPARE(post(102, "start"), 0);
    QCOMPARE(server.machineStatus(102), std::string("running"));
    QCOMPARE(post(102, "shutdown"), 0);
    QCOMPARE(server.machineStatus(102), std::string("stopped"));
    // Restart is sent to a stopped machine and leaves it running.
    QCOMPARE(post(102, "restart"), 0);
    QCOMPARE(server.machineStatus(102), std::string("running"));
    // 102 has no restore point: the rollback fails and changes nothing.
    QCOMPARE(post(102, "rollback"), 1);
    QCOMPARE(server.machineStatus(102), std::string("running"));
    QCOMPARE(server.machineStatus(101), std::string("running"));
    // 101 has a restore point, so the rollback succeeds, and it leaves the machine stopped
    // although it was running before.
    QCOMPARE(post(101, "rollback"), 0);
    QCOMPARE(server.machineStatus(101), std::string("stopped"));
    // The same state as seen by a client, not only through the server object.
    const Result status = call(manager, "GET", fixture.url("/api/v1/vm/101/currentstatus"), {}, token);
    QCOMPARE(status.data("status").toString(), QStringLiteral("stopped"));
    // Another user's machine stays as it was.
    QCOMPARE(call(manager, "POST", fixture.url("/api/v1/vm/201/shutdown"), {}, token).status, 404);
    QCOMPARE(server.machineStatus(201), std::string("running"));
}

// The refused changes come first and must leave the passwords alone; then one change succeeds and
// the login has to follow it.
void TestMockRoutes::passwordChangeHoldsAtNextLogin()
{
    MockFixture fixture;
    const QString token = QString::fromStdString(fixture.server().issueToken("demo"));
    QNetworkAccessManager manager;
    const QString url = fixture.url("/api/v1/users/password");
    // The user name travels in the body while the token is always demo's, so the server has to
    // compare the two.
    const auto change = [&](const QString &user, const QString &password) {
        const QByteArray body = QJsonDocument(QJsonObject{{"username", user}, {"newPassword", password}}).toJson();
        return call(manager, "PUT", url, body, token).json();
    };

    // An empty new password is refused in the envelope, with code 1.
    QCOMPARE(change("demo", "").value("code").toInt(), 1);
    QCOMPARE(change("other", "taken-over").value("code").toInt(), 1);
    QCOMPARE(fixture.server().passwordOf("other"), std::string("other-password"));
    // The spaces at both ends belong to the password: they must be stored, and asked for at the
    // next login, without trimming.
    QCOMPARE(change("demo", " new secret ").value("code").toInt(-1), 0);
    QCOMPARE(fixture.server().passwordOf("demo"), std::string(" new secret "));

    const QString login = fixture.url("/api/v1/auth/login");
    // The old password stops working at once; the new one is accepted by the next line.
    QCOMPARE(call(manager, "POST", login, loginBody("demo", "demo-password")).json()["code"].toInt(), 1);
    QCOMPARE(call(manager, "POST", login, loginBody("demo", " new secret ")).json()["code"].toInt(-1), 0);
}

void TestMockRoutes::compressesOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("compress");
    QTest::addColumn<QByteArray>("accepted");
    QTest::addColumn<QByteArray>("encoding"); // empty: the body as it is

    QTest::newRow("off, client accepts all") << false << QByteArray("gzip, deflate, br") << QByteArray();
    // The server prefers "br" even though the client names it last.
    QTest::newRow("on, client accepts all") << true << QByteArray("gzip, deflate, br") << QByteArray("br");
    QTest::newRow("on, client accepts gzip") << true << QByteArray("gzip") << QByteArray("gzip");
    QTest::newRow("on, client accepts none") << true << QByteArray() << QByteArray();
}

// Replies are plain unless compression is asked for; then the request's
// "Accept-Encoding" picks the encoding, and QNetworkAccessManager reads the
// compressed body as the plain one.
void TestMockRoutes::compressesOnlyWhenAsked()
{
    QFETCH(bool, compress);
    QFETCH(QByteArray, accepted);
    QFETCH(QByteArray, encoding);
    MockFixture fixture;
    // Returns false if the server cannot compress; the row is then skipped, not failed.
    if (!fixture.server().compressReplies(compress))
        QSKIP("the mock server is built without compression");
    const QByteArray path = "/api/v1/users/demo/vms";
    const QString token = QString::fromStdString(fixture.server().issueToken("demo"));

    // QNetworkAccessManager decodes the body before the test could see it, so the bytes on the
    // wire are read with a raw client.
    RawClient client;
    QVERIFY(client.open(fixture.port()));
    // The header lines are written by hand and each needs its own line end. "Connection: close"
    // asks the server to end the connection after this one reply.
    QByteArray headers = "Authorization: Bearer " + token.toLatin1() + "\r\nConnection: close\r\n";
    // The row without encodings sends no such header at all, which is not the same as sending an
    // empty one.
    if (!accepted.isEmpty())
        headers += "Accept-Encoding: " + accepted + "\r\n";
    client.get(path, headers);
    const QByteArray reply = client.read(1 << 20, 5000);
    const qsizetype headEnd = reply.indexOf("\r\n\r\n");
    QVERIFY2(reply.startsWith("HTTP/1.1 200 OK\r\n") && headEnd > 0, reply.constData());
    // The head is kept with the line end of its last header, so that the search for
    // "\r\ncontent-encoding: ...\r\n" also finds a header in last place. Lower case, because
    // header names may come in either.
    const QByteArray head = reply.left(headEnd + 2).toLower();
    if (encoding.isEmpty()) {
        QVERIFY2(!head.contains("content-encoding"), head.constData());
        // The body starts after the four characters of the blank line.
        QVERIFY(reply.mid(headEnd + 4).startsWith(R"({"code":0,"data":[)"));
    } else {
        QVERIFY2(head.contains("\r\ncontent-encoding: " + encoding + "\r\n"), head.constData());
    }
    // The request is recorded as sent, encodings included.
    QCOMPARE(MockFixture::header(fixture.requests().first(), "accept-encoding"), QString::fromLatin1(accepted));

    // Second pass with the real client, which sends an "Accept-Encoding" of its own; whatever the
    // server picks, the list must come out with its four machines.
    QNetworkAccessManager manager;
    const Result decoded = call(manager, "GET", fixture.url(QString::fromLatin1(path)), {}, token);
    QCOMPARE(decoded.status, 200);
    QCOMPARE(decoded.json().value("data").toArray().size(), 4);
}

// An encoded "/" inside the user name stays part of it.
void TestMockRoutes::userSegmentKeepsEncodedSlash()
{
    MockFixture fixture;
    vdimock::MockServer &server = fixture.server();
    server.addUser("a/b", "p");
    vdimock::Machine machine;
    machine.id = 900;
    machine.name = "Slash";
    server.addMachine("a/b", machine);
    const QString token = QString::fromStdString(server.issueToken("a/b"));
    QNetworkAccessManager manager;
    // "%2F" decodes to "/" only after the path has been split, so "a/b" is one segment and matches
    // the token's user.
    const Result own = call(manager, "GET", fixture.url("/api/v1/users/a%2Fb/vms"), {}, token);
    QCOMPARE(own.status, 200);
    const QJsonArray machines = own.json().value("data").toArray();
    QCOMPARE(machines.size(), 1);
    QCOMPARE(machines.at(0)["vmid"].toInt(), 900);
    // A bare slash makes two segments, and no route has that shape: 404, not the list of "a/b".
    QCOMPARE(call(manager, "GET", fixture.url("/api/v1/users/a/b/vms"), {}, token).status, 404);
    QCOMPARE(call(manager, "GET", fixture.url("/api/v1/users/demo/vms"), {}, token).status, 403);
    // The recorded path is decoded and reads the same for both spellings; only the target keeps
    // them apart, so a test that cares about the encoding must look there.
    const vdimock::Request first = fixture.requests().at(0);
    QCOMPARE(first.path, std::string("/api/v1/users/a/b/vms"));
    QCOMPARE(first.target, std::string("/api/v1/users/a%2Fb/vms"));
}

void TestMockRoutes::longPathsOnASmallStack_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path"); // %1: 8 000 characters
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<int>("status");

    // No token, so the reply is 401 before any route is tried; the signed-in rows get as far as
    // the routes.
    QTest::newRow("unknown path") << "GET"
                                  << "/%1" << QByteArray() << false << 401;
    QTest::newRow("unknown path, signed in") << "GET"
                                             << "/x/%1" << QByteArray() << true << 404;
    // The long name fits the list route but is not the token's user, hence 403 and not 404.
    QTest::newRow("list of a long user name") << "GET"
                                              << "/api/v1/users/%1/vms" << QByteArray() << true << 403;
    QTest::newRow("status of a long machine id") << "GET"
                                                 << "/api/v1/vm/%1/currentstatus" << QByteArray() << true << 404;
    QTest::newRow("start with a body") << "POST"
                                       << "/api/v1/vm/%1/start" << QByteArray("{}") << true << 404;
    QTest::newRow("unknown path with a body") << "PUT"
                                              << "/api/%1" << QByteArray("{\"a\":1}") << true << 404;
    // Both markers are replaced, which makes 16001 characters with the slash. The other rows stay
    // near 8000 and must get through to the routes.
    QTest::newRow("past the longest target") << "GET"
                                             << "/%1%1" << QByteArray() << true << 414;
}

void TestMockRoutes::longPathsOnASmallStack()
{
    // The worker threads of the mock have a stack of 2 MB on every platform
    // (a Windows thread's), and so has the thread that calls respond() here:
    // routing must not take stack by the character.
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, withToken);
    QFETCH(int, status);
    const QString target = path.arg(QString(8000, QLatin1Char('a')));

    MockFixture fixture;
    const QString token = withToken ? QString::fromStdString(fixture.server().issueToken("demo")) : QString();
    vdimock::Request request;
    request.method = method.toStdString();
    request.target = target.toStdString();
    request.body = body.toStdString();
    if (withToken)
        request.headers["Authorization"] = "Bearer " + token.toStdString();
    // Filled in by the thread through a reference. It is declared before the thread, as are the
    // request and the fixture, so all three outlive the thread object.
    vdimock::Response direct;
    std::unique_ptr<QThread> thread(QThread::create([&] { direct = fixture.server().respond(request); }));
    // Takes effect only if set before start().
    thread->setStackSize(2 * 1024 * 1024);
    thread->start();
    // The wait also makes it valid to read the response here: the thread has finished writing it.
    QVERIFY(thread->wait(10000));
    QCOMPARE(direct.status, status);

    QNetworkAccessManager manager;
    // The same request once more over the network, so that a worker thread of the server has to
    // cope with it too.
    const Result network = call(manager, method, fixture.url(target), body, token);
    QCOMPARE(network.status, status);
    // The server's own answer (the library answers a target past its limit).
    if (status != 414)
        QCOMPARE(network.body, QByteArray::fromStdString(direct.body));
    // The server answers on, on the same connection too.
    QCOMPARE(call(manager, "GET", fixture.url("/api/v1/auth/health")).status, 200);
    // Shows that routing and the token check still work after the long path: 401 for the row
    // without a token, 200 for the others.
    QCOMPARE(call(manager, "POST", fixture.url("/api/v1/vm/101/start"), {}, token).status, withToken ? 200 : 401);
}

// Sends an open request, a failed login and one with an invalid token; all three must be recorded,
// in the order sent.
void TestMockRoutes::recordsRequests()
{
    MockFixture fixture;
    QNetworkAccessManager manager;
    call(manager, "GET", fixture.url("/api/v1/auth/health"));
    call(manager, "POST", fixture.url("/api/v1/auth/login"), loginBody("demo", "wrong"));
    call(manager, "GET", fixture.url("/api/v1/users/a%20b/vms"), {}, "not-a-token");

    const QList<vdimock::Request> all = fixture.requests();
    QCOMPARE(all.size(), 3);
    QCOMPARE(QString::fromStdString(all.at(0).method), QStringLiteral("GET"));
    QCOMPARE(QString::fromStdString(all.at(0).path), QStringLiteral("/api/v1/auth/health"));
    QVERIFY(all.at(0).body.empty());

    // Method and path prefix both filter: the health request shares the prefix but is a GET, so
    // only the login is left.
    const QList<vdimock::Request> logins = fixture.requests("POST", "/api/v1/auth/");
    QCOMPARE(logins.size(), 1);
    QCOMPARE(MockFixture::header(logins.at(0), "content-type"), QStringLiteral("application/json"));
    const QJsonObject body = MockFixture::jsonBody(logins.at(0));
    QCOMPARE(body.value("username").toString(), QStringLiteral("demo"));
    QCOMPARE(body.value("client_type").toString(), QStringLiteral("win_client"));

    // The rejected request is recorded too, path decoded, target as sent.
    const vdimock::Request &rejected = all.at(2);
    QCOMPARE(QString::fromStdString(rejected.path), QStringLiteral("/api/v1/users/a b/vms"));
    QCOMPARE(QString::fromStdString(rejected.target), QStringLiteral("/api/v1/users/a%20b/vms"));
    QCOMPARE(MockFixture::header(rejected, "authorization"), QStringLiteral("Bearer not-a-token"));
    // A "*" in the pattern stands for the rest of the path, here the user name with its space.
    QCOMPARE(fixture.count("GET", "/api/v1/users/*"), 1);

    fixture.server().clearRequests();
    QVERIFY(fixture.requests().isEmpty());
}

// As many status queries as a long machine list sends, all at once.
void TestMockRoutes::manyQueries()
{
    MockFixture fixture;
    const QString token = QString::fromStdString(fixture.server().issueToken("demo"));
    QNetworkAccessManager manager;
    // send() hands back the reply without waiting, so all 1000 requests are under way before the
    // first result is looked at.
    QList<QNetworkReply *> replies;
    for (int i = 0; i < 1000; ++i)
        replies.append(send(manager, "GET", fixture.url("/api/v1/vm/103/currentstatus"), {}, token));
    // Qt's manager promises no order: the requests it holds while its first
    // connection negotiates the protocol go out newest first once that
    // connection settles on HTTP/1.1, so the first reply of the burst may
    // well come last. The burst is waited for as a whole, for as long as
    // replies keep coming.
    const auto finishedCount = [&replies] {
        return std::count_if(replies.cbegin(), replies.cend(),
                             [](const QNetworkReply *reply) { return reply->isFinished(); });
    };
    // Each turn waits until more replies are finished than at its start, so the 10 seconds limit a
    // standstill and not the whole burst. With 400 done, the 401st ends the wait and the next turn
    // starts from the new count. A standstill ends the loop, and the count below then reports it.
    for (qsizetype done = finishedCount(); done < replies.size(); done = finishedCount()) {
        if (!QTest::qWaitFor([&] { return finishedCount() > done; }, 10000))
            break;
    }
    int paused = 0;
    QString firstOther; // what the first reply that is not "paused" was
    for (QNetworkReply *reply : replies) {
        const Result result = finish(reply);
        // Machine 103 is paused in the demo data, a state that no other test here expects, so the
        // word marks a complete and correct reply.
        if (result.data("status").toString() == QStringLiteral("paused"))
            ++paused;
        else if (firstOther.isEmpty())
            firstOther = QStringLiteral("reply %1: finished %2, error %3, HTTP %4")
                             .arg(paused)
                             .arg(result.finished)
                             .arg(result.error)
                             .arg(result.status);
    }
    QVERIFY2(paused == 1000, qPrintable(QStringLiteral("%1 paused; %2").arg(paused).arg(firstOther)));
    // The server must have seen each request exactly once, neither lost nor sent again.
    QCOMPARE(fixture.count("GET", "/api/v1/vm/103/currentstatus"), 1000);
}

QTEST_MAIN(TestMockRoutes)
#include "tst_mockroutes.moc"
