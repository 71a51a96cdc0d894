// The mock server's scripted answers as the client sees them: canned
// replies, delays, and the raw ones the mock writes on the connection itself
// (header bytes, redirects, drips, replies without end).

#include "mockclient.h"
#include "mockfixture.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <memory>

// How long stop() may take with a connection still open. Under Wine a
// shutdown from another thread does not end a wait on the socket, so an idle
// keep-alive connection holds stop() until its five-second time-out.
#ifdef Q_OS_WIN
constexpr qint64 stopBoundMs = 8000;
#else
// Far below the 60000 ms that the stuck and dripping scripts below would sleep, so a stop() that
// sat out such a sleep overruns the bound instead of passing by luck.
constexpr qint64 stopBoundMs = 3000;
#endif

// Each test makes its own MockFixture, so a script set in one cannot reach the next. Two kinds of
// client are used: call(), send() and finish() go through QNetworkAccessManager and show what Qt
// makes of a reply, while RawClient hands over the bytes as they came, for replies that an HTTP
// client would parse, hide or wait on.
class TestMockScripts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scripts_data();
    void scripts();
    void scriptTimesFallsBack();
    void delayedRequestIsRecordedFirstAndStopDoesNotHang();
    void rawHeadersAndRedirect();
    void dripSendsOneByteAtATime();
    void endlessScripts_data();
    void endlessScripts();
};

// One row per kind of scripted answer, with the Qt error it has to turn into. The error column is
// an int, so scripts() casts the reply's error before comparing.
void TestMockScripts::scripts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<int>("expectedError");

    QTest::newRow("plain text") << 200 << QByteArray(" OK \n") << "text/plain" << false << int(QNetworkReply::NoError);
    QTest::newRow("failure code") << 200 << QByteArray(R"({"code":7,"message":"no"})") << "application/json" << false
                                  << int(QNetworkReply::NoError);
    QTest::newRow("401") << 401 << QByteArray(R"({"code":401})") << "application/json" << false
                         << int(QNetworkReply::AuthenticationRequiredError);
    QTest::newRow("500") << 500 << QByteArray("oops") << "text/plain" << false
                         << int(QNetworkReply::InternalServerError);
    QTest::newRow("empty 404") << 404 << QByteArray() << "text/plain" << false
                               << int(QNetworkReply::ContentNotFoundError);
    // Status, body and type are set but not compared here: scripts() skips them when drop is true,
    // since no reply arrives to carry them.
    QTest::newRow("dropped") << 200 << QByteArray("{}") << "application/json" << true
                             << int(QNetworkReply::RemoteHostClosedError);
}

// A scripted path answers with the script, before any token check.
void TestMockScripts::scripts()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, contentType);
    QFETCH(bool, drop);
    QFETCH(int, expectedError);

    MockFixture fixture;
    vdimock::Script script{status, body.toStdString(), contentType.toStdString()};
    script.dropConnection = drop;
    // The script is bound to GET alone. The POST to the same path at the end of the test therefore
    // misses it and gets the 401 of a request without a token.
    fixture.script("GET", "/api/v1/vm/101/currentstatus", script);

    QNetworkAccessManager manager;
    const Result result = call(manager, "GET", fixture.url("/api/v1/vm/101/currentstatus"));
    // Comes before the comparisons because they mean something only for a reply that has ended.
    QVERIFY(result.finished);
    QCOMPARE(int(result.error), expectedError);
    if (!drop) {
        QCOMPARE(result.status, status);
        QCOMPARE(result.body, body);
        QCOMPARE(result.contentType, contentType);
    }
    // The same path with another method keeps the normal behaviour.
    QCOMPARE(call(manager, "POST", fixture.url("/api/v1/vm/101/currentstatus")).status, 401);
}

// A script with a count is used up by the requests it answers: with times = 2 the answers run 503,
// 503, then the mock's own 200 with "ok".
void TestMockScripts::scriptTimesFallsBack()
{
    MockFixture fixture;
    vdimock::Script script{503, "busy"};
    script.times = 2;
    // The method "*" lets the script answer the GETs below without naming them.
    fixture.script("*", "/api/v1/auth/health", script);
    QNetworkAccessManager manager;
    const QString url = fixture.url("/api/v1/auth/health");
    QCOMPARE(call(manager, "GET", url).status, 503);
    QCOMPARE(call(manager, "GET", url).status, 503);
    const Result third = call(manager, "GET", url);
    QCOMPARE(third.status, 200);
    QCOMPARE(third.body, QByteArray("ok"));

    // No request comes between setting this script and clearing it, so the 200 at the end shows
    // that clearScripts() took it away; one still in place would answer 503.
    script.times = -1;
    fixture.script("GET", "/api/v1/auth/health", script);
    fixture.server().clearScripts();
    QCOMPARE(call(manager, "GET", url).status, 200);
}

// The fixture sits in a unique_ptr so that reset() can stop the server in the middle of the test,
// while the manager and its open reply live on.
void TestMockScripts::delayedRequestIsRecordedFirstAndStopDoesNotHang()
{
    auto fixture = std::make_unique<MockFixture>();
    vdimock::Script slow;
    slow.body = R"({"code":0})";
    // Has to leave time for a whole health request in between: that answer must arrive while the
    // slow reply is still pending.
    slow.delayMs = 600;
    fixture->script("GET", "/slow", slow);
    vdimock::Script stuck;
    stuck.delayMs = 60000;
    fixture->script("GET", "/stuck", stuck);

    QNetworkAccessManager manager;
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *slowReply = send(manager, "GET", fixture->url("/slow"));
    // The request is already on record while its reply is unfinished, which shows that the mock
    // records first and sleeps afterwards.
    QVERIFY(fixture->waitForRequests("GET", "/slow", 1, 3000));
    QVERIFY(!slowReply->isFinished());
    // A delayed handler does not hold up other requests.
    QCOMPARE(call(manager, "GET", fixture->url("/api/v1/auth/health")).body, QByteArray("ok"));
    QVERIFY(!slowReply->isFinished());
    const Result slowResult = finish(slowReply);
    QCOMPARE(slowResult.status, 200);
    // The clock started before the request was sent, so it covers the whole delay, and a slow
    // machine can only make the figure larger.
    QVERIFY(clock.elapsed() >= 600);

    QNetworkReply *stuckReply = send(manager, "GET", fixture->url("/stuck"));
    // Without this wait the server could be stopped before the handler had begun to sleep, and the
    // time measured below would prove nothing.
    QVERIFY(fixture->waitForRequests("GET", "/stuck", 1, 3000));
    clock.restart();
    fixture.reset();
    QVERIFY2(clock.elapsed() < stopBoundMs, "stop() waited for a sleeping handler");
    const Result stuckResult = finish(stuckReply);
    QVERIFY(stuckResult.finished);
    // How the cut-off request ends is left open, as an error or as another status; what must not
    // come is a normal 200, as if the 60 seconds had been served.
    QVERIFY(stuckResult.error != QNetworkReply::NoError || stuckResult.status != 200);
}

// Raw header bytes reach the client as they are, and a redirect to another
// port is only announced, never followed by the mock.
void TestMockScripts::rawHeadersAndRedirect()
{
    MockFixture fixture;
    vdimock::Script redirect;
    redirect.status = 302;
    redirect.body = R"({"code":0})";
    // A hex escape takes in all the hex digits that follow it. Here each is followed by a
    // backslash, and the tab keeps the letter b from becoming part of \xff.
    redirect.rawHeaders = std::string("Location: https://127.0.0.1:1234/x\r\nX-Odd: a\x01\x7f\xff\tb\r\n");
    // A complete interim response with its own blank line, which has to go out ahead of the real
    // status line.
    redirect.rawPrefix = "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n";
    fixture.script("GET", "/api/v1/auth/health", redirect);

    RawClient client;
    QVERIFY(client.open(fixture.port()));
    client.get("/api/v1/auth/health");
    // The limit of 1 MiB is far above the reply's size, so the read does not stop at a byte count
    // and the server's close can be seen.
    const QByteArray reply = client.read(1 << 20, 5000);
    QVERIFY2(client.closedByServer(), "the connection stayed open after the reply");
    // The mock's own headers come first, then the raw ones, then the blank line. Content-Length is
    // 10, the length of {"code":0}; neither the prefix nor the raw headers count towards it.
    const QByteArray expected = QByteArray::fromStdString(redirect.rawPrefix) +
                                "HTTP/1.1 302 Found\r\n"
                                "Content-Type: application/json\r\n"
                                "Content-Length: 10\r\n"
                                "Connection: close\r\n" +
                                QByteArray::fromStdString(redirect.rawHeaders) + "\r\n" +
                                QByteArray::fromStdString(redirect.body);
    QCOMPARE(reply, expected);

    redirect.status = 307;
    redirect.rawPrefix.clear();
    fixture.script("POST", "/api/v1/auth/login", redirect);
    QNetworkAccessManager manager;
    // Qt 6 follows redirects by default. Under the manual policy the 307 is handed over as the
    // reply itself, and no connection to port 1234 is tried.
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    const Result result = call(manager, "POST", fixture.url("/api/v1/auth/login"), loginBody("demo", "x"));
    QVERIFY(result.finished);
    QCOMPARE(result.status, 307);
    QCOMPARE(result.body, QByteArray::fromStdString(redirect.body));
    QCOMPARE(fixture.count("POST", "/api/v1/auth/login"), 1);
}

// Timing is checked from both sides: the header block must not wait for the body, and the body
// must not come faster than its interval. read() returns what has come since the connection
// opened, so its first argument is a total, not a number of further bytes.
void TestMockScripts::dripSendsOneByteAtATime()
{
    MockFixture fixture;
    vdimock::Script drip;
    drip.body = R"({"code":0})";
    drip.dripIntervalMs = 60;
    fixture.script("GET", "/api/v1/auth/health", drip);

    RawClient client;
    QVERIFY(client.open(fixture.port()));
    client.get("/api/v1/auth/health");
    QElapsedTimer clock;
    clock.start();
    // The header block comes at once, then the body byte by byte.
    QByteArray reply;
    // Asks for one byte more than it already holds, so the loop moves on as soon as anything
    // arrives and stops close behind the blank line.
    while (!reply.contains("\r\n\r\n") && clock.elapsed() < 3000)
        reply = client.read(reply.size() + 1, 3000);
    // indexOf() gives -1 when the blank line never came, which makes headSize 3 and fails the
    // check below.
    const qsizetype headSize = reply.indexOf("\r\n\r\n") + 4;
    QVERIFY(headSize > 4);
    QVERIFY2(reply.size() - headSize <= 1, reply.constData());
    // Between the first and the third body byte lie two intervals, so at least 2 * 60 = 120 ms
    // must have passed.
    reply = client.read(headSize + 3, 3000);
    QVERIFY(clock.elapsed() >= 2 * drip.dripIntervalMs);
    // One byte more than the body has, so the count cannot be met and the read goes on to the
    // server's close; a surplus byte would show in the comparison.
    reply = client.read(headSize + qsizetype(drip.body.size()) + 1, 5000);
    QCOMPARE(reply.mid(headSize), QByteArray::fromStdString(drip.body));
    // Ten bytes at 60 ms make 600 ms. The clock started after the request had gone out, so 100 ms
    // are allowed for what the server did before that.
    QVERIFY(clock.elapsed() >= qint64(drip.body.size()) * drip.dripIntervalMs - 100);
    QVERIFY(client.closedByServer());
}

// Replies that never end: the client sees them as they are, a client that
// hangs up frees the server thread (more hang-ups than the server has
// threads, then a normal request still gets its answer), and stop() returns
// at once while a client still waits.
void TestMockScripts::endlessScripts_data()
{
    // The kind is compared with the names of the Script flags to switch on exactly one of them;
    // "drip" matches none and sets the interval instead.
    QTest::addColumn<QString>("kind");
    QTest::newRow("endless body") << "endlessBody";
    QTest::newRow("endless headers") << "endlessHeaders";
    QTest::newRow("endless header line") << "endlessHeaderLine";
    QTest::newRow("endless chunk extension") << "endlessChunkExtension";
    QTest::newRow("endless status line") << "endlessStatusLine";
    QTest::newRow("never answer") << "neverAnswer";
    QTest::newRow("slow drip") << "drip";
}

// Runs in stages on one server: look at one reply, hang up on it, hang up on fifty more, send a
// normal request, then stop the server under a waiting client. The request counts build on each
// other, so a request added to this path shifts the numbers further down.
void TestMockScripts::endlessScripts()
{
    QFETCH(QString, kind);
    auto fixture = std::make_unique<MockFixture>();
    vdimock::Script script;
    // The JSON array is left open on purpose; the endless body carries on from here with filler.
    script.body = R"({"code":0,"data":[)";
    script.rawHeaders = "X-Test: 1\r\n";
    script.endlessBody = kind == "endlessBody";
    script.endlessHeaders = kind == "endlessHeaders";
    script.endlessHeaderLine = kind == "endlessHeaderLine";
    script.endlessChunkExtension = kind == "endlessChunkExtension";
    script.endlessStatusLine = kind == "endlessStatusLine";
    script.neverAnswer = kind == "neverAnswer";
    // Far longer than the test waits: only noticing the hang-up frees it.
    script.dripIntervalMs = kind == "drip" ? 60000 : 0;
    const QString path = QStringLiteral("/api/v1/users/demo/vms");
    fixture->script("GET", path, script);

    {
        // The client lives in its own block so that it is gone before the checks on hang-ups
        // begin.
        RawClient client;
        QVERIFY(client.open(fixture->port()));
        client.get(path.toLatin1());
        const qsizetype limit = 256 * 1024;
        // "drip" and "neverAnswer" cannot fill 256 KiB, so they get a short wait of 500 ms; the
        // others should reach the limit long before ten seconds.
        const QByteArray reply = client.read(limit, kind == "drip" || kind == "neverAnswer" ? 500 : 10000);
        QVERIFY(!client.closedByServer());
        QCOMPARE(fixture->count("GET", path), 1);
        const qsizetype headEnd = reply.indexOf("\r\n\r\n");
        if (kind == "endlessBody") {
            QVERIFY(reply.size() >= limit);
            QVERIFY(reply.startsWith("HTTP/1.1 200 OK\r\n"));
            QVERIFY(headEnd > 0);
            const QByteArray head = reply.left(headEnd);
            QVERIFY(!head.toLower().contains("content-length"));
            // The head was cut in front of the blank line, so its last header has no line end of
            // its own and none is looked for.
            QVERIFY(head.contains("\r\nX-Test: 1"));
            const QByteArray body = reply.mid(headEnd + 4);
            QVERIFY(body.startsWith(QByteArray::fromStdString(script.body) + "xxxx"));
        } else if (kind == "endlessHeaders") {
            QVERIFY(reply.size() >= limit);
            QVERIFY(reply.startsWith("HTTP/1.1 200 OK\r\nX-Test: 1\r\nX-Filler: "));
            QCOMPARE(headEnd, -1);
        } else if (kind == "endlessHeaderLine") {
            QVERIFY(reply.size() >= limit);
            QVERIFY(reply.startsWith("HTTP/1.1 200 OK\r\nX-Test: 1\r\nX-Filler: hhhh"));
            // The status line and X-Test end with a newline; the third line, X-Filler, is still
            // running after 256 KiB.
            QCOMPARE(reply.count('\n'), 2);
        } else if (kind == "endlessChunkExtension") {
            QVERIFY(reply.size() >= limit);
            QVERIFY(headEnd > 0);
            QVERIFY(reply.left(headEnd).contains("\r\nTransfer-Encoding: chunked\r\nConnection: close\r\nX-Test: 1"));
            // A chunk of size 1 whose extension goes on without a line end, so the chunk's single
            // data byte is never reached.
            QVERIFY(reply.mid(headEnd + 4).startsWith("1;h=hhhh"));
            QVERIFY(!reply.mid(headEnd + 4).contains('\n'));
        } else if (kind == "endlessStatusLine") {
            QVERIFY(reply.size() >= limit);
            QVERIFY(reply.startsWith("HTTP/1.1 200 hhhh"));
            QVERIFY(!reply.contains('\n'));
        } else if (kind == "neverAnswer") {
            QVERIFY(reply.isEmpty());
        } else {
            QVERIFY(headEnd > 0);
            // With 60 seconds between bytes, only the start of the 18-byte body can have come in
            // half a second.
            QVERIFY(reply.size() - (headEnd + 4) <= 3);
        }
    }

    // The two framings below share the writing loop of the endless headers,
    // whose hang-ups are tested at length: one hang-up is enough for them.
    if (kind == "endlessHeaderLine" || kind == "endlessChunkExtension" || kind == "endlessStatusLine") {
        // The server notices a hang-up in its own time, so the count is polled until it falls to
        // zero.
        QTRY_COMPARE(fixture->server().rawAnswersUnderWay(), 0);
        return;
    }
    for (int i = 0; i < 50; ++i) {
        RawClient client;
        QVERIFY(client.open(fixture->port()));
        client.get(path.toLatin1());
        // One byte read means the reply is being written when the client leaves. A script that
        // never answers has no byte to give, and each round would lose three seconds.
        if (kind != "neverAnswer")
            client.read(1, 3000);
        // The client in the block above was request 1, so round 0 waits for the second and round
        // 49 for the 51st.
        QVERIFY(fixture->waitForRequests("GET", path, i + 2, 3000));
        client.hangUp();
    }
    QNetworkAccessManager manager;
    const Result health = finish(send(manager, "GET", fixture->url("/api/v1/auth/health")), 5000);
    QVERIFY2(health.finished, "hung-up clients still hold the server threads");
    QCOMPARE(health.body, QByteArray("ok"));
    QTRY_COMPARE(fixture->server().rawAnswersUnderWay(), 0);

    RawClient waiting;
    QVERIFY(waiting.open(fixture->port()));
    waiting.get(path.toLatin1());
    // One first client, fifty hang-ups and this one make 52. Once it is recorded, the server holds
    // an open reply at the moment it is stopped.
    QVERIFY(fixture->waitForRequests("GET", path, 52, 3000));
    QElapsedTimer clock;
    clock.start();
    fixture.reset();
    QVERIFY2(clock.elapsed() < stopBoundMs, "stop() waited for an endless reply");
}

QTEST_MAIN(TestMockScripts)
#include "tst_mockscripts.moc"
