// The client's own transport against a small plain-HTTP server of the
// test's own on loopback: connection reuse and its bound per origin, the
// user's requests ahead of the background queries, the one resend of a GET
// (and none of a POST or PUT) on a kept connection the server had closed,
// redirects, compressed bodies, abort, the transfer time-out, the reply's
// status errors and joined header fields, sound but unusual replies; and
// proxies: the one chosen, a real one (tinyproxy), a relaying one and a
// hostile one.

#include "mockfixture.h"
#include "net/transport.h"
#include "session/api.h"
#include "session/session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkCookie>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

#include <zlib.h>

namespace {

// One request as the server parsed it. Its connection number starts at 1 and lets a test tell a
// kept connection from a fresh one.
struct Received {
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int connection = 0;

    // Returns the first field of that name, whatever its case. A missing field and an empty one
    // both give an empty array, so a request without Content-Length counts as having a body of 0
    // bytes in serve().
    QByteArray header(const char *name) const
    {
        for (const auto &field : headers) {
            if (field.first.compare(name, Qt::CaseInsensitive) == 0)
                return field.second;
        }
        return QByteArray();
    }
};

// Answers each request with what answer returns for it: the bytes to write
// (empty: write nothing) and whether to close the connection after them.
class TinyServer : public QObject
{
public:
    // Empty bytes with close set drop the connection without an answer; empty bytes alone leave
    // the client waiting on an open connection.
    struct Answer {
        QByteArray bytes;
        bool close = false;
    };
    // Called for each complete request and may be replaced in the middle of a test. While unset,
    // requests get a 200 with the body "hello".
    std::function<Answer(const Received &)> answer;
    QList<Received> received;
    // Counts accepted connections and never falls, while open falls with each disconnect and
    // mostOpen keeps its peak. Comparing them tells connections used one after another from
    // connections used at once.
    int connections = 0;
    int open = 0;
    int mostOpen = 0;
    // Sockets delete themselves after a disconnect, so the entries are guarded pointers that turn
    // null instead of dangling.
    QList<QPointer<QTcpSocket>> sockets;

    TinyServer()
    {
        // No port is given, so the system picks a free one and several servers can run side by
        // side in one test.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so they are
            // taken until none is left.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                const int number = ++connections;
                mostOpen = qMax(mostOpen, ++open);
                sockets.append(socket);
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    --open;
                    // Deleted later, not at once, because this runs inside a signal of that same
                    // socket.
                    socket->deleteLater();
                });
                // One buffer per connection, kept alive by the lambda below: a request may arrive
                // in pieces, and the first pieces have to survive until the next readyRead.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket, buffer, number] { serve(socket, *buffer, number); });
            }
        });
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    quint16 port() const { return server.serverPort(); }

    // The extra text has to be whole header lines, each with its own line end, since the blank
    // line follows directly. Content-Length is taken from the body, so the client knows where the
    // reply ends without a close.
    static QByteArray ok(const QByteArray &body, const QByteArray &extra = QByteArray())
    {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
    }

private:
    // Takes each complete request out of the buffer and answers it; an incomplete rest stays there
    // until more bytes arrive.
    void serve(QTcpSocket *socket, QByteArray &buffer, int number)
    {
        buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Received request;
            request.connection = number;
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // removes from the request line and from the field values.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.first().trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                request.headers.append({lines.at(i).left(colon), lines.at(i).mid(colon + 1).trimmed()});
            }
            const qsizetype length = request.header("Content-Length").toLongLong();
            // The 4 is the blank line that ends the head. With the head ending at 100 and a
            // Content-Length of 2, 106 bytes are needed. Until then the buffer is left untouched
            // and the head is parsed again next time.
            if (buffer.size() < end + 4 + length)
                return;
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            // Recorded before the answer is chosen, so requests that are dropped without an answer
            // count too.
            received.append(request);
            const Answer reply = answer ? answer(request) : Answer{ok("hello")};
            socket->write(reply.bytes);
            // disconnectFromHost() sends what is still waiting to be written before it closes, so
            // the answer just written is not lost.
            if (reply.close)
                socket->disconnectFromHost();
        }
    }

    QTcpServer server;
};

QNetworkRequest requestFor(const QString &url)
{
    // The braces matter: with round ones this line would declare a function taking a QUrl.
    QNetworkRequest request{QUrl(url)};
    // Under this policy a redirect to another origin ends in InsecureRedirectError, which
    // redirects() expects.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

// Waits for the reply and returns its body (read as it came).
QByteArray bodyOf(QNetworkReply *reply, int timeoutMs = 5000)
{
    // Shared with the lambda because the connection to readyRead outlives this function when the
    // wait runs out; a local array would be gone by then.
    auto body = std::make_shared<QByteArray>();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body] { *body += reply->readAll(); });
    // A finished reply does not emit finished again, so waiting for it would take the whole
    // time-out.
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // The result of the wait is not reported: after a time-out the caller gets what has come
        // so far and has to check isFinished() or the error itself.
        finished.wait(timeoutMs);
    }
    *body += reply->readAll();
    return *body;
}

// A sound proxy of the test's own, for where tinyproxy cannot run (the
// Windows build under Wine): it answers CONNECT with 200 and relays the
// bytes both ways.
class RelayProxy : public QObject
{
public:
    // Goes up once per CONNECT, so requests that share a kept tunnel leave it unchanged.
    int tunnels = 0;

    RelayProxy()
    {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = server.nextPendingConnection()) {
                // A child of the client socket, so it is deleted together with it.
                auto *origin = new QTcpSocket(client);
                auto head = std::make_shared<QByteArray>();
                connect(client, &QTcpSocket::readyRead, this, [this, client, origin, head] {
                    // The state of the origin socket doubles as the phase of the tunnel: while it
                    // is unconnected the CONNECT head is still being collected, and afterwards the
                    // bytes are passed on unread.
                    if (origin->state() != QAbstractSocket::UnconnectedState) {
                        origin->write(client->readAll());
                        return;
                    }
                    *head += client->readAll();
                    const qsizetype end = head->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QList<QByteArray> line = head->left(head->indexOf("\r\n")).split(' ');
                    const QList<QByteArray> target = line.value(1).split(':');
                    ++tunnels;
                    // The 200 goes out only once the origin is connected, because the client
                    // starts its TLS handshake as soon as it reads it.
                    connect(origin, &QTcpSocket::connected, client,
                            [client] { client->write("HTTP/1.1 200 Connection established\r\n\r\n"); });
                    connect(origin, &QTcpSocket::readyRead, client,
                            [client, origin] { client->write(origin->readAll()); });
                    // The origin's close is passed on to the client, so a tunnel does not look
                    // usable after its far end has gone.
                    connect(origin, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                    origin->connectToHost(QString::fromLatin1(target.value(0)), quint16(target.value(1).toUInt()));
                });
                connect(client, &QTcpSocket::disconnected, client, [client, origin] {
                    // The client has gone, so nothing is left to flush towards the origin. The
                    // client is deleted later because this runs inside its own signal.
                    origin->abort();
                    client->deleteLater();
                });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

private:
    QTcpServer server;
};

// A real HTTP proxy, Debian's tinyproxy, on a free loopback port for one
// test; log() holds what it wrote (every request it was asked, CONNECT
// included).
class Tinyproxy
{
public:
    // Each early return leaves running false; nothing is reported from here, so a test has to ask
    // isRunning() before it uses the port.
    Tinyproxy()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
        if (program.isEmpty() || !dir.isValid())
            return;
        // A port that was free a moment ago; tried again should another
        // program take it in between.
        for (int attempt = 0; attempt < 5 && !running; ++attempt) {
            // Listening without a port number finds a free one; the probe has to close again
            // before tinyproxy can bind it.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost))
                return;
            listening = probe.serverPort();
            probe.close();
            const QString config = dir.filePath(QStringLiteral("tinyproxy.conf"));
            QFile file(config);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return;
            file.write("Port " + QByteArray::number(listening) +
                       "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Connect\n");
            // Closing writes the buffered text out, which has to happen before the program reads
            // its configuration.
            file.close();
            process.setProcessChannelMode(QProcess::MergedChannels);
            // With -d tinyproxy stays in the foreground, so the process held here is the proxy
            // itself and its output can be read.
            process.start(program, {QStringLiteral("-d"), QStringLiteral("-c"), config});
            if (!process.waitForStarted(5000))
                return;
            QElapsedTimer clock;
            clock.start();
            // A started process is not listening yet, so connecting is tried until it works. If
            // the program exits early, for instance because the port was taken, the loop ends at
            // once and the next attempt picks another port.
            while (clock.elapsed() < 5000 && process.state() == QProcess::Running) {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, listening);
                if (socket.waitForConnected(200)) {
                    running = true;
                    break;
                }
                QTest::qWait(50);
            }
            if (!running) {
                // The process has to be gone before the next attempt, since a QProcess that is
                // still running cannot be started again.
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }
    ~Tinyproxy()
    {
        // Asks the proxy to end and kills it after three seconds, so that no proxy outlives its
        // test.
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    }
    Tinyproxy(const Tinyproxy &) = delete;
    Tinyproxy &operator=(const Tinyproxy &) = delete;

    bool isRunning() const { return running; }
    quint16 port() const { return listening; }
    QByteArray log()
    {
        // readAll() hands out each byte once, so the output is gathered in written. A caller that
        // polls, as QTRY_COMPARE does, sees the whole log each time.
        written += process.readAll();
        return written;
    }

private:
    QTemporaryDir dir;
    QProcess process;
    QByteArray written;
    quint16 listening = 0;
    bool running = false;
};

// One request answered, so the next one goes on the kept connection; from
// then on the server closes that first connection, without an answer, as a
// request arrives on it, and answers on any other with elsewhere.
void dropTheKeptConnection(TinyServer &server, BoundedNetworkAccessManager &manager, const QByteArray &elsewhere)
{
    QNetworkReply *first = manager.get(requestFor(server.url(QStringLiteral("/one"))));
    QCOMPARE(bodyOf(first), QByteArray("hello"));
    delete first;
    // The body is captured by value: the server keeps this function object after the helper has
    // returned.
    server.answer = [elsewhere](const Received &request) {
        if (request.connection == 1)
            return TinyServer::Answer{QByteArray(), true};
        return TinyServer::Answer{TinyServer::ok(elsewhere)};
    };
}

// windowBits: MAX_WBITS + 16 a gzip stream, MAX_WBITS a zlib one, -MAX_WBITS
// raw deflate.
QByteArray compressed(const QByteArray &data, int windowBits = MAX_WBITS + 16)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives the largest size the result can take, so the output never needs to
    // grow.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    // zlib declares its input pointer without const but does not write through it, hence the cast.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    // With the whole input and enough room for the output, one call with Z_FINISH completes the
    // stream. total_out then gives the true length, to which the array is cut.
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

// The class holds no state: the tests that use the network create their own servers and manager,
// so connection and request counts start at zero and can be compared with exact numbers.
class TestTransport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keptConnectionsAreReused();
    void sixConnectionsPerOrigin();
    void userRequestsNeverWaitBehindBackgroundOnes();
    void closedIdleConnectionIsResentOnce();
    void requestsThatChangeSomethingAreNeverResent_data();
    void requestsThatChangeSomethingAreNeverResent();
    void redirects_data();
    void redirects();
    void compressedBody_data();
    void compressedBody();
    void compressionBombIsCutByTheReader();
    void abortDropsTheConnection();
    void transferTimeout();
    void statusErrorsAndJoinedFields();
    void soundRepliesReachTheSlot_data();
    void soundRepliesReachTheSlot();
    void tlsPeerIsVerified();
    void connectionDeletedInANestedLoop_data();
    void connectionDeletedInANestedLoop();
    void chosenProxy_data();
    void chosenProxy();
    void throughARealProxy();
    void throughASoundTunnel();
    void hostileProxy_data();
    void hostileProxy();
};

void TestTransport::keptConnectionsAreReused()
{
    // One after another, ten requests share one connection; a reply with
    // "Connection: close" leaves it.
    TinyServer server;
    BoundedNetworkAccessManager manager;
    for (int i = 0; i < 10; ++i) {
        QNetworkReply *reply = manager.get(requestFor(server.url(QStringLiteral("/a"))));
        QCOMPARE(bodyOf(reply), QByteArray("hello"));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        delete reply;
    }
    QCOMPARE(server.connections, 1);
    const Received &first = server.received.first();
    // The port belongs in the field because it is not the default of plain HTTP.
    QCOMPARE(first.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
    QCOMPARE(first.header("Connection"), QByteArray("Keep-Alive"));
    QCOMPARE(first.header("Accept-Encoding"), QByteArray("gzip, deflate"));
    QVERIFY(!first.header("User-Agent").isEmpty());
    QVERIFY(!first.header("Accept-Language").isEmpty());

    // The server only announces the close and leaves the socket open, so the second connection
    // counted below shows that the client itself obeys the header.
    server.answer = [](const Received &) { return TinyServer::Answer{TinyServer::ok("bye", "Connection: close\r\n")}; };
    for (int i = 0; i < 2; ++i) {
        QNetworkReply *reply = manager.get(requestFor(server.url(QStringLiteral("/b"))));
        QCOMPARE(bodyOf(reply), QByteArray("bye"));
        delete reply;
    }
    // The first went on the kept connection, the second on a new one.
    QCOMPARE(server.connections, 2);
}

void TestTransport::sixConnectionsPerOrigin()
{
    // Twenty requests at once: at most six connections, the rest wait, and
    // every one is answered.
    TinyServer server;
    BoundedNetworkAccessManager manager;
    QList<QNetworkReply *> replies;
    for (int i = 0; i < 20; ++i)
        replies.append(manager.post(requestFor(server.url(QStringLiteral("/p%1").arg(i))), QByteArray("{}")));
    // Waiting for the first reply lets the others proceed too; those that finish in the meantime
    // are still read in full by bodyOf().
    for (QNetworkReply *reply : replies) {
        QCOMPARE(bodyOf(reply), QByteArray("hello"));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    }
    qDeleteAll(replies);
    QCOMPARE(server.received.size(), 20);
    QVERIFY2(server.mostOpen <= 6, QByteArray::number(server.mostOpen));
    // Together with the peak above this shows both halves of the rule: six connections were
    // opened, and the other 14 requests went on those same six instead of on new ones.
    QCOMPARE(server.connections, 6);
    QCOMPARE(server.received.first().header("Content-Length"), QByteArray("2"));
    QCOMPARE(server.received.first().body, QByteArray("{}"));
}

void TestTransport::userRequestsNeverWaitBehindBackgroundOnes()
{
    // Thirty background queries the server never answers take at most four
    // connections; the user's requests, sent after them, go at once, ahead
    // of the background ones still waiting, on the two left.
    TinyServer server;
    // The empty answer keeps the connection open and busy, so a background query holds its
    // connection until the client gives it up.
    server.answer = [](const Received &request) {
        if (request.path.startsWith("/status"))
            return TinyServer::Answer{};
        return TinyServer::Answer{TinyServer::ok("done")};
    };
    BoundedNetworkAccessManager manager;
    QList<QNetworkReply *> background;
    for (int i = 0; i < 30; ++i) {
        QNetworkRequest request = requestFor(server.url(QStringLiteral("/status%1").arg(i)));
        request.setAttribute(BackgroundRequestAttribute, true);
        background.append(manager.get(request));
    }
    QTRY_COMPARE(server.received.size(), backgroundConnections);
    // Three requests for two free connections: the third has to wait, but only for one of the
    // user's own, which is answered.
    for (int round = 0; round < 3; ++round) {
        QList<QNetworkReply *> asked;
        for (int i = 0; i < 3; ++i)
            asked.append(manager.post(requestFor(server.url(QStringLiteral("/start%1").arg(i))), QByteArray("{}")));
        for (QNetworkReply *reply : asked) {
            // A request stuck behind a background query would never be answered, so it would show
            // here as an empty body after two seconds.
            QCOMPARE(bodyOf(reply, 2000), QByteArray("done"));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
        }
        qDeleteAll(asked);
    }
    // Nine user requests in three rounds of three. No waiting background query slipped in between,
    // although connections became free.
    QCOMPARE(server.received.size(), backgroundConnections + 9);
    QVERIFY2(server.mostOpen <= 6, QByteArray::number(server.mostOpen));
    // One background query answered (here: given up) lets the next one go.
    background.first()->abort();
    // One more than before: the aborted query freed a single background place, so just one of the
    // waiting queries moved up.
    QTRY_COMPARE(server.received.size(), backgroundConnections + 10);
    QVERIFY(server.received.last().path.startsWith("/status"));
    qDeleteAll(background);
}

void TestTransport::closedIdleConnectionIsResentOnce()
{
    TinyServer server;
    BoundedNetworkAccessManager manager;
    // The server drops the kept connection the moment the next request
    // arrives on it, before any byte of the answer: it goes once more, on a
    // fresh connection.
    dropTheKeptConnection(server, manager, "again");
    QNetworkReply *second = manager.get(requestFor(server.url(QStringLiteral("/two"))));
    QCOMPARE(bodyOf(second), QByteArray("again"));
    QCOMPARE(second->error(), QNetworkReply::NoError);
    delete second;
    // The second connection is the one opened for the resend; the first was closed by the server.
    QCOMPARE(server.connections, 2);

    // Closed again without an answer on the fresh connection too, the
    // request fails: it is sent at most twice.
    server.answer = [](const Received &) { return TinyServer::Answer{QByteArray(), true}; };
    // Goes out on connection 2, kept after the last answer, and is repeated on a new one when that
    // closes.
    QNetworkReply *third = manager.get(requestFor(server.url(QStringLiteral("/three"))));
    bodyOf(third);
    QVERIFY(third->isFinished());
    QCOMPARE(third->error(), QNetworkReply::RemoteHostClosedError);
    delete third;
    // One request for /one, two for /two and two for /three, so entries 3 and 4 are the two
    // sendings of /three.
    QCOMPARE(server.received.size(), 5);
    QCOMPARE(server.received.at(3).path, QByteArray("/three"));
    QCOMPARE(server.received.at(4).path, QByteArray("/three"));
}

void TestTransport::requestsThatChangeSomethingAreNeverResent_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("POST") << QByteArray("POST");
    QTest::newRow("PUT") << QByteArray("PUT");
}

void TestTransport::requestsThatChangeSomethingAreNeverResent()
{
    // The server closes the kept connection as the request arrives, without
    // an answer: it may have acted on it (a login, a restart), so the
    // request fails and is never sent again.
    QFETCH(QByteArray, method);
    TinyServer server;
    BoundedNetworkAccessManager manager;
    dropTheKeptConnection(server, manager, "twice");
    const QNetworkRequest request = requestFor(server.url(QStringLiteral("/act")));
    QNetworkReply *reply =
        method == "POST" ? manager.post(request, QByteArray("{}")) : manager.put(request, QByteArray("{}"));
    bodyOf(reply);
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
    delete reply;
    // A resend could still arrive after the failure was reported, so the server gets some time
    // before its requests are counted.
    QTest::qWait(200);
    // The request that opened the connection and this one, sent once.
    QCOMPARE(server.received.size(), 2);
    QCOMPARE(server.received.last().method, method);
    QCOMPARE(server.connections, 1);
}

// The method column is what the server has to see at the target. It is empty for the rows in which
// the target is never reached.
void TestTransport::redirects_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("elsewhere");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("error");

    QTest::newRow("302 POST becomes GET") << 302 << false << QByteArray("GET") << int(QNetworkReply::NoError);
    QTest::newRow("303 POST becomes GET") << 303 << false << QByteArray("GET") << int(QNetworkReply::NoError);
    QTest::newRow("307 keeps POST") << 307 << false << QByteArray("POST") << int(QNetworkReply::NoError);
    QTest::newRow("308 keeps POST") << 308 << false << QByteArray("POST") << int(QNetworkReply::NoError);
    // An origin is scheme, host and port together, so the second server on the same loopback
    // address is a different one.
    QTest::newRow("another origin") << 302 << true << QByteArray() << int(QNetworkReply::InsecureRedirectError);
    QTest::newRow("without end") << 301 << false << QByteArray() << int(QNetworkReply::TooManyRedirectsError);
}

void TestTransport::redirects()
{
    QFETCH(int, status);
    QFETCH(bool, elsewhere);
    QFETCH(QByteArray, method);
    QFETCH(int, error);
    TinyServer server;
    TinyServer other;
    const bool endless = error == QNetworkReply::TooManyRedirectsError;
    // The target gets a plain answer and other paths a redirect. In the endless case "/again"
    // leads to itself, so the chain can only end at the client's limit.
    server.answer = [&](const Received &request) {
        if (request.path == "/target")
            return TinyServer::Answer{TinyServer::ok("there")};
        const QByteArray location =
            elsewhere ? other.url(QStringLiteral("/target")).toLatin1() : QByteArray(endless ? "/again" : "/target");
        return TinyServer::Answer{"HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: " + location +
                                  "\r\nContent-Length: 0\r\n\r\n"};
    };
    BoundedNetworkAccessManager manager;
    QNetworkReply *reply = manager.post(requestFor(server.url(QStringLiteral("/start"))), QByteArray("{\"a\":1}"));
    QSignalSpy redirected(reply, &QNetworkReply::redirected);
    if (endless) {
        // Each redirect goes on a new connection, which under Wine costs
        // some 40 ms (and more on a loaded machine): each step of the chain
        // gets the time one exchange gets, and the wait ends once the chain
        // has gone past its limit.
        QEventLoop loop;
        QTimer step;
        step.setSingleShot(true);
        connect(&step, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        connect(reply, &QNetworkReply::redirected, &loop, [&] {
            // The first request and 50 redirects make 51. One more means the limit did not hold,
            // so the loop stops there and the count below fails instead of the test running on.
            if (server.received.size() > 51)
                loop.quit();
            else
                step.start(5000);
        });
        step.start(5000);
        // finished is not emitted a second time, so entering the loop with a finished reply would
        // only wait for the timer.
        if (!reply->isFinished())
            loop.exec();
    }
    const QByteArray body = bodyOf(reply);
    QCOMPARE(int(reply->error()), error);
    // Holds for the cross-origin row too: the redirect is refused before anything is sent to the
    // other server.
    QCOMPARE(other.received.size(), 0);
    if (error == QNetworkReply::NoError) {
        QCOMPARE(body, QByteArray("there"));
        QCOMPARE(redirected.size(), 1);
        QCOMPARE(reply->url().path(), QStringLiteral("/target"));
        const Received &followed = server.received.last();
        QCOMPARE(followed.method, method);
        // A redirect that keeps POST has to carry the body along, and one that turns into GET has
        // to leave it out.
        QCOMPARE(followed.body, method == "POST" ? QByteArray("{\"a\":1}") : QByteArray());
    }
    // The POST to /start and the 50 redirects followed after it.
    if (endless)
        QCOMPARE(server.received.size(), 51);
    delete reply;
}

void TestTransport::compressedBody_data()
{
    QTest::addColumn<QByteArray>("coding");
    QTest::addColumn<int>("windowBits");
    QTest::addColumn<int>("members");
    QTest::newRow("gzip") << QByteArray("gzip") << MAX_WBITS + 16 << 1;
    // A gzip body may consist of several streams in a row. A decoder that stops at the end of the
    // first would return only half of this text.
    QTest::newRow("gzip of two members") << QByteArray("gzip") << MAX_WBITS + 16 << 2;
    // Servers send both a zlib stream and raw deflate data under the name "deflate", so the
    // transport has to recognise which one it got.
    QTest::newRow("deflate, zlib stream") << QByteArray("deflate") << MAX_WBITS << 1;
    QTest::newRow("deflate, raw") << QByteArray("deflate") << -MAX_WBITS << 1;
}

void TestTransport::compressedBody()
{
    // A compressed body arrives inflated, whatever its size, in pieces.
    QFETCH(QByteArray, coding);
    QFETCH(int, windowBits);
    QFETCH(int, members);
    QByteArray text;
    // Gives 208,890 bytes, more than three times the 64 KiB that the next test allows per piece,
    // so the body cannot arrive in one.
    for (int i = 0; i < 20000; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    QByteArray sent;
    for (int i = 0; i < members; ++i)
        sent += compressed(text, windowBits);
    TinyServer server;
    server.answer = [&](const Received &) {
        return TinyServer::Answer{TinyServer::ok(sent, "Content-Encoding: " + coding + "\r\n")};
    };
    BoundedNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(requestFor(server.url(QStringLiteral("/z"))));
    QSignalSpy pieces(reply, &QNetworkReply::readyRead);
    QCOMPARE(bodyOf(reply), text.repeated(members));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY(pieces.size() > 1);
    // The length the server sent is that of the compressed bytes, so it would mislead a reader of
    // the inflated body.
    QVERIFY(!reply->header(QNetworkRequest::ContentLengthHeader).isValid());
    delete reply;
}

void TestTransport::compressionBombIsCutByTheReader()
{
    // 200 MB of zeros in about 200 KB: the reader sees a bounded piece at a
    // time and aborts past its limit; inflating stops there.
    const QByteArray bomb = compressed(QByteArray(200 * 1024 * 1024, '\0'));
    TinyServer server;
    server.answer = [&](const Received &) {
        return TinyServer::Answer{TinyServer::ok(bomb, "Content-Encoding: gzip\r\n")};
    };
    BoundedNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(requestFor(server.url(QStringLiteral("/bomb"))));
    qint64 seen = 0;
    qint64 largestPiece = 0;
    connect(reply, &QNetworkReply::readyRead, reply, [&] {
        // Measured before anything is taken out: this is how much the transport had inflated ahead
        // of the reader.
        const qint64 piece = reply->bytesAvailable();
        largestPiece = qMax(largestPiece, piece);
        seen += reply->skip(piece);
        // Aborting from inside readyRead is part of the test: the transport has to stop inflating
        // although it is in the middle of delivering.
        if (seen > 1024 * 1024)
            reply->abort();
    });
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QVERIFY2(largestPiece <= 64 * 1024, QByteArray::number(largestPiece));
    // With pieces of at most 64 KiB the abort comes soon after 1 MiB, so 2 MiB leaves a margin and
    // is still a hundredth of the whole.
    QVERIFY2(seen < 2 * 1024 * 1024, QByteArray::number(seen));
    delete reply;
}

void TestTransport::abortDropsTheConnection()
{
    TinyServer server;
    server.answer = [](const Received &) {
        // Announces 100 bytes and sends 4, so the reply has its header but can never finish by
        // itself.
        return TinyServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart"};
    };
    BoundedNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(requestFor(server.url(QStringLiteral("/slow"))));
    QSignalSpy meta(reply, &QNetworkReply::metaDataChanged);
    // Waits until the header has arrived, so that the abort strikes in the middle of the body.
    QVERIFY(meta.wait(5000));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QSignalSpy errors(reply, &QNetworkReply::errorOccurred);
    reply->abort();
    // Checked without running the event loop in between: abort() emits both signals before it
    // returns.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QVERIFY(reply->isFinished());
    QTRY_COMPARE(server.open, 0);
    // The connection must not be kept: the 96 bytes still owed could arrive later and be taken for
    // the start of the next reply.
    QCOMPARE(manager.connectionCount(), 0);
    // A second abort on a finished reply does nothing, so finished is still counted once.
    reply->abort();
    QCOMPARE(finished.size(), 1);
    delete reply;
}

void TestTransport::transferTimeout()
{
    TinyServer server;
    server.answer = [](const Received &) { return TinyServer::Answer{}; };
    BoundedNetworkAccessManager manager;
    QNetworkRequest request = requestFor(server.url(QStringLiteral("/never")));
    // The limit is a tenth of the wait below. The reply then ends with the same error as an abort,
    // so the error alone does not tell the two apart.
    request.setTransferTimeout(300);
    QNetworkReply *reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(3000));
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QTRY_COMPARE(server.open, 0);
    delete reply;
}

void TestTransport::statusErrorsAndJoinedFields()
{
    TinyServer server;
    server.answer = [](const Received &) {
        return TinyServer::Answer{"HTTP/1.1 404 Not There\r\nContent-Length: 4\r\nX-A: 1\r\nSet-Cookie: a=1\r\n"
                                  "X-A: 2\r\nSet-Cookie: b=2\r\n\r\ngone"};
    };
    BoundedNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(requestFor(server.url(QStringLiteral("/missing"))));
    QSignalSpy meta(reply, &QNetworkReply::metaDataChanged);
    // An error status does not withhold the body; it is read as it would be for a 200.
    QCOMPARE(bodyOf(reply), QByteArray("gone"));
    QCOMPARE(meta.size(), 1);
    QCOMPARE(reply->error(), QNetworkReply::ContentNotFoundError);
    QVERIFY(reply->errorString().contains(QLatin1String("Not There")));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), QStringLiteral("Not There"));
    QCOMPARE(reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool(), false);
    // Repeated fields are joined with a comma in the order sent, and the name is found whatever
    // its case.
    QCOMPARE(reply->rawHeader("x-a"), QByteArray("1, 2"));
    // Cookies are joined with a line feed because a cookie may itself hold a comma, as in an
    // expiry date. That is what lets the next line find two cookies.
    QCOMPARE(reply->rawHeader("Set-Cookie"), QByteArray("a=1\nb=2"));
    QCOMPARE(reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>().size(), 2);
    // Five fields were sent under three different names, and each name is listed once.
    QCOMPARE(reply->rawHeaderPairs().size(), 3);
    delete reply;
}

void TestTransport::soundRepliesReachTheSlot_data()
{
    QTest::addColumn<QByteArray>("head"); // the status line and the header block
    QTest::addColumn<bool>("close");
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray length = "Content-Length: 10\r\n";
    // Without a length only the close marks the end of the body, so this row needs the server to
    // disconnect.
    QTest::newRow("no header field, read to the close") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << true;
    // Repeating a length is harmless as long as the values agree; the next row says the same thing
    // in a single field.
    QTest::newRow("the same length twice") << ok + length + length + "\r\n" << false;
    QTest::newRow("the same length as a list") << ok + "Content-Length: 10, 10\r\n\r\n" << false;
    // A line that starts with a blank or a tab continues the field before it, so it must not be
    // taken for a malformed field.
    QTest::newRow("a folded field") << ok + "X-Folded: one\r\n\ttwo\r\n" + length + "\r\n" << false;
    QByteArray big;
    // Ten fields of 20 KiB, far below the 1 MiB block that hostileProxy_data() expects to be
    // refused.
    for (int i = 0; i < 10; ++i)
        big += "X-Big-" + QByteArray::number(i) + ": " + QByteArray(20 * 1024, 'b') + "\r\n";
    QTest::newRow("200 KiB of fields") << ok + big + length + "\r\n" << false;
    // A 100 reply is only an interim one: it has to be skipped, and the 200 after it is the
    // answer.
    QTest::newRow("100 Continue first") << "HTTP/1.1 100 Continue\r\n\r\n" + ok + length + "\r\n" << false;
}

void TestTransport::soundRepliesReachTheSlot()
{
    // Replies that follow HTTP, however unusual, pass the transport and the
    // request helper's checks and reach the reply slot whole.
    QFETCH(QByteArray, head);
    QFETCH(bool, close);
    // Exactly 10 bytes, the length that the heads in the table announce; a change here needs one
    // there.
    const QByteArray body = R"({"code":0})";
    TinyServer server;
    server.answer = [&](const Received &) { return TinyServer::Answer{head + body, close}; };
    BoundedNetworkAccessManager manager;
    QObject window;
    SessionTracker::of(&window)->begin();
    QNetworkReply *reply =
        sendApiRequest(&manager, &window, RequestKind::VmStatus, HttpVerb::Get,
                       makeApiRequest(server.url(QStringLiteral("/api/v1/vm/7/currentstatus")), ApiHeader::None));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(5000));
    // Has to hold for the first row too, where the closed connection is the regular end of the
    // body and not a loss.
    QVERIFY(!replyCutOff(reply));
    const ReplyCheck check = checkReply(&window, reply);
    QCOMPARE(check.outcome, ReplyCheck::Succeeded);
    QCOMPARE(check.body, body);
}

// A reply's slot that runs an event loop of its own (a modal box) while the
// connection that called it is dropped there and deleted: the connection
// does not touch itself once the slot returns (the sanitizer build sees it).
void TestTransport::connectionDeletedInANestedLoop_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("finished, the server closes the idle connection") << 0;
    QTest::newRow("encrypted, the reply is aborted") << 1;
    QTest::newRow("sslErrors, the reply is aborted") << 2;
}

void TestTransport::connectionDeletedInANestedLoop()
{
    QFETCH(int, signal);
    TinyServer plain;
    // Created only for the rows that need TLS, so whether it holds a value also decides below
    // which server is asked.
    std::optional<MockFixture> tls;
    if (signal > 0)
        tls.emplace(signal == 2 ? MockFixture::Trust::Untrusted : MockFixture::Trust::Trusted);
    BoundedNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(
        requestFor(tls ? tls->url(QStringLiteral("/api/v1/auth/health")) : plain.url(QStringLiteral("/a"))));
    bool ran = false;
    bool gone = false;
    // Runs inside the slot: what drops the connection, then the loop until
    // it is deleted there, and a little more.
    const auto nestedLoop = [&](const std::function<void()> &drop) {
        // Recorded so that the test cannot pass when the signal never came and the nested loop was
        // never entered.
        ran = true;
        QEventLoop loop;
        QTimer poll;
        QElapsedTimer clock;
        clock.start();
        connect(&poll, &QTimer::timeout, &loop, [&] {
            // The manager no longer counts the connection, but its deletion may still be pending,
            // so the loop runs another 50 ms to let that happen inside the slot. The flag keeps
            // the timer from being set again at each poll.
            if (manager.connectionCount() == 0 && !gone) {
                gone = true;
                QTimer::singleShot(50, &loop, &QEventLoop::quit);
            } else if (clock.elapsed() > 10000) {
                loop.quit();
            }
        });
        poll.start(5);
        // Queued so that the drop happens inside the nested loop, while the connection that
        // emitted the signal is still further up the call stack.
        QTimer::singleShot(0, &loop, drop);
        loop.exec();
    };
    switch (signal) {
    case 0:
        connect(reply, &QNetworkReply::finished, reply, [&] {
            nestedLoop([&] {
                // The server closes its side while the client is still inside the finished slot.
                // Sockets that are already deleted read as null and are skipped.
                for (const QPointer<QTcpSocket> &socket : std::as_const(plain.sockets)) {
                    if (socket)
                        socket->disconnectFromHost();
                }
            });
        });
        break;
    case 1:
        connect(reply, &QNetworkReply::encrypted, reply, [&] { nestedLoop([reply] { reply->abort(); }); });
        break;
    default:
        connect(reply, &QNetworkReply::sslErrors, reply, [&] { nestedLoop([reply] { reply->abort(); }); });
        break;
    }
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Longer than the ten seconds after which the nested loop gives up, so a connection that
        // is never dropped shows as gone being false.
        finished.wait(15000);
    }
    QVERIFY(reply->isFinished());
    QVERIFY(ran);
    QVERIFY(gone);
    // In the first case the reply was complete before its connection went, so the drop must not
    // turn it into a failure.
    QCOMPARE(reply->error(), signal == 0 ? QNetworkReply::NoError : QNetworkReply::OperationCanceledError);
    delete reply;
    // The manager goes on as before.
    if (signal < 2) {
        // The untrusted server is left out: this new reply has no slot that would ignore the
        // certificate's errors, so it would fail for that reason alone.
        reply = manager.get(
            requestFor(tls ? tls->url(QStringLiteral("/api/v1/auth/health")) : plain.url(QStringLiteral("/a"))));
        QVERIFY(!bodyOf(reply).isEmpty());
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        delete reply;
    }
}

void TestTransport::tlsPeerIsVerified()
{
    // Over TLS against the mock server: a trusted certificate for the host
    // is accepted; an untrusted one fails the handshake unless a slot
    // ignores its errors, and nothing reaches the server then.
    MockFixture trusted;
    BoundedNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(requestFor(trusted.url(QStringLiteral("/api/v1/auth/health"))));
    QSignalSpy encrypted(reply, &QNetworkReply::encrypted);
    QVERIFY(!bodyOf(reply).isEmpty());
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(encrypted.size(), 1);
    QVERIFY(reply->attribute(QNetworkRequest::ConnectionEncryptedAttribute).toBool());
    delete reply;

    MockFixture untrusted(MockFixture::Trust::Untrusted);
    // The order matters: the refused request goes first, while the server's count is still zero.
    // The ignoring one does reach the server.
    for (const bool ignore : {false, true}) {
        reply = manager.get(requestFor(untrusted.url(QStringLiteral("/api/v1/auth/health"))));
        QSignalSpy errors(reply, &QNetworkReply::sslErrors);
        if (ignore)
            connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
        const QByteArray body = bodyOf(reply);
        QVERIFY(errors.size() >= 1);
        if (ignore) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QVERIFY(!body.isEmpty());
        } else {
            QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
            // The handshake failed before the request was written, so neither its path nor its
            // header fields were sent.
            QCOMPARE(untrusted.requests().size(), 0);
        }
        delete reply;
    }
}

void TestTransport::chosenProxy_data()
{
    QTest::addColumn<QList<QNetworkProxy>>("proxies");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("type"); // -1: no usable proxy

    const QNetworkProxy http(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128);
    const QNetworkProxy caching(QNetworkProxy::HttpCachingProxy, QStringLiteral("cache.example"), 3128);
    const QNetworkProxy socks(QNetworkProxy::Socks5Proxy, QStringLiteral("socks.example"), 1080);
    const QNetworkProxy ftp(QNetworkProxy::FtpCachingProxy, QStringLiteral("ftp.example"), 21);
    const QNetworkProxy none(QNetworkProxy::NoProxy);
    const QString https = QStringLiteral("https://vdi.example/api");
    const QString plain = QStringLiteral("http://vdi.example/api");
    QTest::newRow("none configured") << QList<QNetworkProxy>() << https << int(QNetworkProxy::NoProxy);
    QTest::newRow("no proxy") << QList<QNetworkProxy>{none} << https << int(QNetworkProxy::NoProxy);
    QTest::newRow("HTTP proxy for https") << QList<QNetworkProxy>{http} << https << int(QNetworkProxy::HttpProxy);
    QTest::newRow("SOCKS5") << QList<QNetworkProxy>{socks} << https << int(QNetworkProxy::Socks5Proxy);
    QTest::newRow("caching proxy for http")
        << QList<QNetworkProxy>{caching} << plain << int(QNetworkProxy::HttpCachingProxy);
    // A caching proxy handles plain requests and offers no tunnel, so for https it is passed over
    // and the next proxy in the list is taken.
    QTest::newRow("caching proxy skipped for https")
        << QList<QNetworkProxy>{caching, http} << https << int(QNetworkProxy::HttpProxy);
    // With nothing suitable left the result is "not usable" rather than a direct connection, which
    // the configuration did not allow.
    QTest::newRow("only a caching proxy for https") << QList<QNetworkProxy>{caching} << https << -1;
    // Here a direct connection is allowed, because the list names it explicitly after the proxy
    // that does not fit.
    QTest::newRow("an FTP proxy, then none") << QList<QNetworkProxy>{ftp, none} << https << int(QNetworkProxy::NoProxy);
    // DefaultProxy is only a reference to the application's proxy and has to be resolved; the test
    // sets none, so it comes out as NoProxy.
    QTest::newRow("the application's, which is none")
        << QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::DefaultProxy)} << https << int(QNetworkProxy::NoProxy);
}

void TestTransport::chosenProxy()
{
    QFETCH(QList<QNetworkProxy>, proxies);
    QFETCH(QString, url);
    QFETCH(int, type);
    bool usable = false;
    const QNetworkProxy chosen = chooseProxy(proxies, QUrl(url), &usable);
    QCOMPARE(usable, type >= 0);
    // The returned proxy is looked at only when it is usable; for a type of -1 there is nothing to
    // compare.
    if (usable)
        QCOMPARE(int(chosen.type()), type);
}

void TestTransport::throughARealProxy()
{
    // Through Debian's tinyproxy: plain HTTP in the absolute form, HTTPS in
    // a CONNECT tunnel with the origin's certificate verified inside it,
    // the tunnel kept for the next request.
#ifdef Q_OS_WIN
    QSKIP("tinyproxy is a Linux program; throughASoundTunnel goes through a tunnel here");
#endif
    Tinyproxy proxy;
    // A missing program fails the test instead of skipping it, so a machine without tinyproxy does
    // not go unnoticed.
    QVERIFY2(proxy.isRunning(), "tinyproxy does not run (scripts/install-deps installs it)");
    TinyServer plain;
    MockFixture tls;
    BoundedNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    for (int i = 0; i < 2; ++i) {
        QNetworkReply *reply = manager.get(requestFor(plain.url(QStringLiteral("/via"))));
        QCOMPARE(bodyOf(reply), QByteArray("hello"));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        delete reply;
    }
    QCOMPARE(plain.received.size(), 2);
    // The proxy adds this field itself, which proves that the request did not go to the server
    // directly.
    QVERIFY2(plain.received.first().header("Via").contains("tinyproxy"), plain.received.first().header("Via"));

    for (int i = 0; i < 2; ++i) {
        QNetworkReply *reply = manager.get(requestFor(tls.url(QStringLiteral("/api/v1/auth/health"))));
        QSignalSpy encrypted(reply, &QNetworkReply::encrypted);
        const QByteArray body = bodyOf(reply);
        QVERIFY2(reply->error() == QNetworkReply::NoError,
                 qPrintable(reply->errorString() + QString::fromLatin1(proxy.log())));
        QVERIFY(!body.isEmpty());
        // The signal belongs to a new handshake, so the second request, on the kept tunnel, does
        // not emit it. The attribute checked next describes the connection and stays true for
        // both.
        QCOMPARE(encrypted.size(), i == 0 ? 1 : 0);
        QVERIFY(reply->attribute(QNetworkRequest::ConnectionEncryptedAttribute).toBool());
        delete reply;
    }
    QCOMPARE(tls.requests().size(), 2);
    const QByteArray connect = "CONNECT 127.0.0.1:" + QByteArray::number(tls.port()) + " HTTP/1.1";
    // The log comes through the proxy's output and may lag behind the replies, so the count is
    // polled. One CONNECT for two requests shows that the tunnel was reused.
    QTRY_COMPARE(proxy.log().count(connect), 1);

    // An origin the proxy cannot reach: its refusal ends the request.
    QNetworkReply *reply = manager.get(requestFor(QStringLiteral("https://127.0.0.1:1/x")));
    bodyOf(reply, 10000);
    QVERIFY(reply->isFinished());
    // The tunnel was never opened, so the error names the proxy's refusal and not a failed
    // handshake; a 403 to CONNECT in hostileProxy_data() gives the same one.
    QCOMPARE(reply->error(), QNetworkReply::ProxyConnectionRefusedError);
    delete reply;
}

void TestTransport::throughASoundTunnel()
{
    // TLS inside a tunnel, on every platform's TLS backend: the origin's
    // certificate is verified against the origin's host; the tunnel is kept
    // for the next request.
    // (The proxy goes before the servers, and its connections to them.)
    MockFixture tls;
    MockFixture untrusted(MockFixture::Trust::Untrusted);
    RelayProxy proxy;
    BoundedNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    for (int i = 0; i < 2; ++i) {
        QNetworkReply *reply = manager.get(requestFor(tls.url(QStringLiteral("/api/v1/auth/health"))));
        const QByteArray body = bodyOf(reply, 10000);
        QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorString()));
        QVERIFY(!body.isEmpty());
        QVERIFY(reply->attribute(QNetworkRequest::ConnectionEncryptedAttribute).toBool());
        delete reply;
    }
    QCOMPARE(tls.requests().size(), 2);
    // Two requests, one CONNECT: the second went through the tunnel of the first.
    QCOMPARE(proxy.tunnels, 1);

    // An untrusted origin behind the proxy fails as it does without one.
    QNetworkReply *reply = manager.get(requestFor(untrusted.url(QStringLiteral("/api/v1/auth/health"))));
    bodyOf(reply, 10000);
    // The tunnel itself was set up, so the failure is reported as the origin's handshake and not
    // as a proxy error.
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
    QCOMPARE(untrusted.requests().size(), 0);
    delete reply;
}

void TestTransport::hostileProxy_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("https");
    QTest::addColumn<int>("error");

    const int proxyError = int(QNetworkReply::UnknownProxyError);
    QTest::newRow("407 Basic") << QByteArray("HTTP/1.1 407 Who\r\nProxy-Authenticate: Basic realm=\"x\"\r\n"
                                             "Content-Length: 0\r\n\r\n")
                               << true << int(QNetworkReply::ProxyAuthenticationRequiredError);
    // The same reply to a request that uses no tunnel: the plain POST goes to the proxy itself and
    // has to end in the same error.
    QTest::newRow("407 to a plain request")
        << QByteArray("HTTP/1.1 407 Who\r\nProxy-Authenticate: Basic realm=\"x\"\r\n"
                      "Content-Length: 0\r\n\r\n")
        << false << int(QNetworkReply::ProxyAuthenticationRequiredError);
    QTest::newRow("403") << QByteArray("HTTP/1.1 403 No\r\nContent-Length: 2\r\n\r\nno") << true
                         << int(QNetworkReply::ProxyConnectionRefusedError);
    // A block of 1 MiB is refused although it is well formed; the 200 KiB block of
    // soundRepliesReachTheSlot_data() lies below the bound.
    QTest::newRow("header block past its bound")
        << "HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(1024 * 1024, 'b') + "\r\n\r\n"
        << true << proxyError;
    // No line end ever comes, so a reader that waits for one would collect without limit. The
    // error has to be the proxy's, not that of the close that follows the bytes.
    QTest::newRow("status line without end") << "HTTP/1.1 200 " + QByteArray(512 * 1024, 'r') << true << proxyError;
    QByteArray interim;
    // Each of these is small enough by itself, but 40 of them add up to about 320 KB, so the bound
    // has to count across interim replies and not start afresh with each.
    for (int i = 0; i < 40; ++i)
        interim += "HTTP/1.1 100 " + QByteArray(8000, 'r') + "\r\n\r\n";
    QTest::newRow("interim replies past the bound") << interim + "HTTP/1.1 200 OK\r\n\r\n" << true << proxyError;
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-x\r\n") << true << proxyError;
    // Unlike a 100, this status announces no further reply, and it does not accept the CONNECT
    // either, so it is neither skipped nor taken for a tunnel.
    QTest::newRow("101") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n") << true << proxyError;
    // A reply in the clear where TLS must begin never reaches the reader.
    QTest::newRow("an answer of its own after 200")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfake!") << true << proxyError;
    // Unlike a GET on a kept connection, this is a first attempt on a new one, so it fails without
    // being repeated.
    QTest::newRow("closes without an answer") << QByteArray() << true << int(QNetworkReply::RemoteHostClosedError);
}

void TestTransport::hostileProxy()
{
    // A proxy that answers CONNECT (or a plain request) with what a hostile
    // one sends: every answer is read by the transport's parser within its
    // bounds, the request fails as a proxy error, and no credentials or
    // second attempt follow.
    QFETCH(QByteArray, answer);
    QFETCH(bool, https);
    QFETCH(int, error);
    TinyServer proxy;
    // Each answer is followed by a close, so a client that tried again would have to open a new
    // connection and would show up in the proxy's list.
    proxy.answer = [&](const Received &) { return TinyServer::Answer{answer, true}; };
    BoundedNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    // The host name is never looked up here: it goes to the proxy as text, as the path and Host
    // checks below show.
    const QString url = QStringLiteral("%1://vdi.example:8443/api/v1/auth/login").arg(https ? "https" : "http");
    QNetworkReply *reply = manager.post(requestFor(url), QByteArray("{}"));
    const QByteArray body = bodyOf(reply, 10000);
    QVERIFY(reply->isFinished());
    QCOMPARE(int(reply->error()), error);
    // Not even the text sent along with a refusal, such as the "no" of the 403 row, is handed to
    // the reader as if the origin had sent it.
    QVERIFY(body.isEmpty());
    delete reply;
    // Leaves time for a second attempt to arrive before the requests are counted.
    QTest::qWait(100);
    QCOMPARE(proxy.received.size(), 1);
    const Received &asked = proxy.received.first();
    // For https the proxy saw only the CONNECT: the POST and its body were held back because no
    // tunnel came about.
    QCOMPARE(asked.method, https ? QByteArray("CONNECT") : QByteArray("POST"));
    QCOMPARE(asked.path,
             https ? QByteArray("vdi.example:8443") : QByteArray("http://vdi.example:8443/api/v1/auth/login"));
    // Names the origin and not the proxy, in both forms of the request.
    QCOMPARE(asked.header("Host"), QByteArray("vdi.example:8443"));
    QVERIFY(asked.header("Proxy-Authorization").isEmpty());
    // A connection to a proxy that failed in any of these ways is not kept for a later request.
    QCOMPARE(manager.connectionCount(), 0);
}

QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"
