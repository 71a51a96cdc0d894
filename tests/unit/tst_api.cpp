// The request helper on its own, against the mock server: the deadlines
// that one timer of the window keeps for all its requests, and the session
// boundary; the header block's rules and the session's cookies.

#include "mockfixture.h"
#include "net/transport.h"
#include "session/api.h"
#include "session/session.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// The limits of a kind, shortened for one test and put back after it.
class ShortDeadline
{
public:
    ShortDeadline(RequestKind kind, int deadlineMs) : kind(kind) { overrideRequestLimits(kind, {deadlineMs, 0}); }
    ~ShortDeadline() { overrideRequestLimits(kind, RequestLimits()); }

private:
    RequestKind kind;
};

// Paths that the mock reads and never answers.
void silence(MockFixture &mock, const QStringList &paths)
{
    vdimock::Script silent;
    silent.neverAnswer = true;
    for (const QString &path : paths)
        mock.script(QStringLiteral("GET"), path, silent);
}

// (Not named get: Qt 6.8 declares a global template get(), which hides a
// get() of this unnamed namespace from the qualified call ::get.)
QNetworkReply *sendGet(QNetworkAccessManager &manager, QObject &window, RequestKind kind, const QString &url)
{
    return sendApiRequest(&manager, &window, kind, HttpVerb::Get, makeApiRequest(url, ApiHeader::None));
}

// The mock with some silent paths, a window and its manager.
struct Requests {
    explicit Requests(const QStringList &silentPaths) { silence(mock, silentPaths); }

    QNetworkReply *get(RequestKind kind, const QString &path) { return sendGet(manager, window, kind, mock.url(path)); }

    MockFixture mock;
    QObject window;
    BoundedNetworkAccessManager manager;
};

} // namespace

class TestApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deadlinesPassInTheirOwnOrder();
    void finishedRequestsLeaveTheDeadlines();
    void sessionEndAbortsOnlyItsRequests();
    void windowGoesBeforeItsReplies();
    void slowHeadersHaveTheWholeDeadline();
    void headerBlockFault_data();
    void headerBlockFault();
    void sessionCookies_data();
    void sessionCookies();
};

// A short deadline entered after a long one passes first, each at its own
// time, and cuts its reply off.
void TestApi::deadlinesPassInTheirOwnOrder()
{
    const ShortDeadline longer(RequestKind::VmList, 1500);
    const ShortDeadline shorter(RequestKind::VmStatus, 300);
    Requests s({QStringLiteral("/slow/list"), QStringLiteral("/slow/status")});
    SessionTracker::of(&s.window)->begin();

    QElapsedTimer clock;
    clock.start();
    QNetworkReply *list = s.get(RequestKind::VmList, QStringLiteral("/slow/list"));
    QNetworkReply *status = s.get(RequestKind::VmStatus, QStringLiteral("/slow/status"));
    QSignalSpy listDone(list, &QNetworkReply::finished);
    QSignalSpy statusDone(status, &QNetworkReply::finished);

    QVERIFY(statusDone.wait(5000));
    const qint64 statusAt = clock.elapsed();
    QVERIFY2(statusAt >= 300 && statusAt < 1200, qPrintable(QString::number(statusAt)));
    QVERIFY(!list->isFinished());
    QVERIFY(replyCutOff(status));
    QCOMPARE(status->error(), QNetworkReply::OperationCanceledError);
    QVERIFY(takeReplyBody(status).isEmpty());

    QVERIFY(listDone.wait(5000));
    const qint64 listAt = clock.elapsed();
    QVERIFY2(listAt >= 1500 && listAt < 3000, qPrintable(QString::number(listAt)));
    QVERIFY(replyCutOff(list));
}

// Requests that finish (answered or deleted) before their deadline are not
// touched by it, and a later request still gets its own.
void TestApi::finishedRequestsLeaveTheDeadlines()
{
    const ShortDeadline deadline(RequestKind::VmStatus, 1000);
    Requests s({QStringLiteral("/slow/status")});
    SessionTracker::of(&s.window)->begin();
    // A connection made beforehand, so that the answer comes well within the
    // deadline even where a TLS handshake is slow.
    QNetworkReply *warmUp = s.get(RequestKind::Health, QStringLiteral("/api/v1/auth/health"));
    QVERIFY(QSignalSpy(warmUp, &QNetworkReply::finished).wait(5000));

    QNetworkReply *answered = s.get(RequestKind::VmStatus, QStringLiteral("/api/v1/auth/health"));
    QNetworkReply *dropped = s.get(RequestKind::VmStatus, QStringLiteral("/slow/status"));
    QSignalSpy answeredDone(answered, &QNetworkReply::finished);
    QVERIFY(answeredDone.wait(5000));
    delete dropped;
    QTest::qWait(100);
    QNetworkReply *later = s.get(RequestKind::VmStatus, QStringLiteral("/slow/status"));
    QSignalSpy laterDone(later, &QNetworkReply::finished);

    QTest::qWait(1100); // the first two deadlines have passed
    QVERIFY(!replyCutOff(answered));
    QCOMPARE(answered->error(), QNetworkReply::NoError);
    QCOMPARE(takeReplyBody(answered), QByteArray("ok"));
    QTRY_COMPARE(laterDone.count(), 1);
    QVERIFY(replyCutOff(later));
}

// Ending a session aborts its requests under way at once; the next session's
// requests go on, and a request sent outside any session counts as ended.
void TestApi::sessionEndAbortsOnlyItsRequests()
{
    Requests s({QStringLiteral("/slow/a"), QStringLiteral("/slow/b")});
    SessionTracker *tracker = SessionTracker::of(&s.window);

    QNetworkReply *outside = s.get(RequestKind::Health, QStringLiteral("/api/v1/auth/health"));
    QVERIFY(tracker->ended(outside));
    const quint64 first = tracker->begin();
    QNetworkReply *old = s.get(RequestKind::VmStatus, QStringLiteral("/slow/a"));
    QVERIFY(!tracker->ended(old));
    QCOMPARE(SessionTracker::sessionOf(old), first);
    QVERIFY(s.mock.waitForRequests(QStringLiteral("GET"), QStringLiteral("/slow/a")));

    const quint64 second = tracker->begin();
    QVERIFY(second > first);
    QVERIFY(old->isFinished());
    QCOMPARE(old->error(), QNetworkReply::OperationCanceledError);
    QVERIFY(tracker->ended(old));
    QNetworkReply *current = s.get(RequestKind::VmStatus, QStringLiteral("/slow/b"));
    QVERIFY(s.mock.waitForRequests(QStringLiteral("GET"), QStringLiteral("/slow/b")));
    QVERIFY(!current->isFinished());
    QVERIFY(!tracker->ended(current));

    tracker->end();
    QVERIFY(current->isFinished());
    QVERIFY(tracker->ended(current));
    QCOMPARE(tracker->current(), quint64(0));
    QTRY_VERIFY(outside->isFinished());
    QCOMPARE(outside->error(), QNetworkReply::NoError);
}

// A window that goes while its requests are under way takes their deadlines
// with it; the replies can still be read and deleted.
void TestApi::windowGoesBeforeItsReplies()
{
    const ShortDeadline deadline(RequestKind::VmStatus, 200);
    MockFixture mock;
    silence(mock, {QStringLiteral("/slow/status")});
    BoundedNetworkAccessManager manager;
    auto window = std::make_unique<QObject>();
    SessionTracker::of(window.get())->begin();
    QPointer<QNetworkReply> reply =
        sendGet(manager, *window, RequestKind::VmStatus, mock.url(QStringLiteral("/slow/status")));
    window.reset();
    QTest::qWait(400);
    QVERIFY(reply);
    QCOMPARE(SessionTracker::sessionOf(reply), quint64(1));
    QVERIFY(!replyCutOff(reply));
    reply->abort();
    delete reply;
}

// A server that follows the rules but takes its time: whatever the kind, its
// headers may come later than the stall time, up to the kind's deadline
// (a server may answer a power operation once it is carried out); past the
// deadline they fail as before, and a body that falls silent for longer
// than the stall time is still cut. The limits are scaled down (stall
// 300 ms, headers after four times that), every kind at once.
void TestApi::slowHeadersHaveTheWholeDeadline()
{
    const QList<RequestKind> kinds = {
        RequestKind::Health,  RequestKind::Login,    RequestKind::Heartbeat,    RequestKind::PasswordChange,
        RequestKind::VmList,  RequestKind::VmStatus, RequestKind::VmSnapshot,   RequestKind::VmStart,
        RequestKind::VmPower, RequestKind::RdpFile,  RequestKind::MachineLogin,
    };
    const int stallMs = 300;
    const int headersAfterMs = 4 * stallMs;
    MockFixture mock;
    vdimock::Script slow{200, R"({"code":0})"};
    slow.delayMs = headersAfterMs;
    vdimock::Script silentBody{200, R"({"code":0})"};
    silentBody.dripIntervalMs = 20 * stallMs;
    for (int i = 0; i < int(kinds.size()); ++i) {
        mock.script(QStringLiteral("GET"), QStringLiteral("/slow/%1").arg(i), slow);
        mock.script(QStringLiteral("GET"), QStringLiteral("/silent/%1").arg(i), silentBody);
    }
    QObject window;
    BoundedNetworkAccessManager manager;
    SessionTracker::of(&window)->begin();
    const auto each = [&](const QString &path, int deadlineMs, const std::function<void(int, QNetworkReply *)> &check) {
        QList<QNetworkReply *> replies;
        for (int i = 0; i < int(kinds.size()); ++i) {
            overrideRequestLimits(kinds.at(i), {deadlineMs, 0, stallMs});
            replies.append(sendGet(manager, window, kinds.at(i), mock.url(path.arg(i))));
        }
        for (int i = 0; i < int(replies.size()); ++i) {
            QNetworkReply *reply = replies.at(i);
            if (!reply->isFinished())
                QVERIFY(QSignalSpy(reply, &QNetworkReply::finished).wait(30000));
            check(i, reply);
            delete reply;
            overrideRequestLimits(kinds.at(i), RequestLimits());
        }
    };

    // Headers after four stall times, within the deadline (twelve, so that
    // two rounds over six connections fit): answered.
    each(QStringLiteral("/slow/%1"), 12 * headersAfterMs, [](int i, QNetworkReply *reply) {
        QVERIFY2(!replyCutOff(reply), qPrintable(QString::number(i)));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(takeReplyBody(reply), QByteArray(R"({"code":0})"));
    });
    // Past the deadline: cut.
    QElapsedTimer clock;
    clock.start();
    each(QStringLiteral("/slow/%1"), headersAfterMs / 2, [](int i, QNetworkReply *reply) {
        QVERIFY2(replyCutOff(reply), qPrintable(QString::number(i)));
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    });
    // A body that falls silent: cut at the stall time, long before its
    // deadline.
    clock.restart();
    each(QStringLiteral("/silent/%1"), 60000, [](int i, QNetworkReply *reply) {
        QVERIFY2(replyCutOff(reply), qPrintable(QString::number(i)));
        QVERIFY(takeReplyBody(reply).isEmpty());
    });
    QVERIFY2(clock.elapsed() < 20000, QByteArray::number(clock.elapsed()));
}

using Fields = QList<QNetworkReply::RawHeaderPair>;

void TestApi::headerBlockFault_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<bool>("refused");

    const QNetworkReply::RawHeaderPair type{"Content-Type", "application/json"};
    Fields many;
    for (int i = 0; i < 101; ++i)
        many.append({"X-" + QByteArray::number(i), "v"});
    QTest::newRow("plain") << 200 << Fields{type, {"Content-Length", "12"}} << false;
    QTest::newRow("chunked") << 200 << Fields{type, {"Transfer-Encoding", "chunked"}} << false;
    QTest::newRow("100 fields") << 200 << many.mid(1) << false;
    QTest::newRow("101 fields") << 200 << many << true;
    QTest::newRow("256 KiB in all") << 200 << Fields{{"X", QByteArray(256 * 1024 - 5, 'v')}} << false;
    QTest::newRow("over 256 KiB in all") << 200 << Fields{{"X", QByteArray(256 * 1024 - 4, 'v')}} << true;
    QTest::newRow("no fields (a bare HTTP/1.0 reply)") << 200 << Fields() << false;
    QTest::newRow("two lengths that differ") << 200 << Fields{type, {"Content-Length", "12, 13"}} << true;
    QTest::newRow("the same length twice") << 200 << Fields{type, {"Content-Length", "12, 12"}} << false;
    QTest::newRow("an empty length beside one") << 200 << Fields{type, {"Content-Length", ", 12"}} << true;
    QTest::newRow("a length that is no number") << 200 << Fields{type, {"content-length", "+12"}} << true;
    QTest::newRow("length beside chunked")
        << 200 << Fields{{"Content-Length", "12"}, {"Transfer-Encoding", "gzip, Chunked"}} << true;
    QTest::newRow("103 as the answer") << 103 << Fields{type} << true;
    QTest::newRow("401") << 401 << Fields{type, {"WWW-Authenticate", "NTLM"}} << false;
}

void TestApi::headerBlockFault()
{
    QFETCH(int, status);
    QFETCH(Fields, fields);
    QFETCH(bool, refused);
    QCOMPARE(!::headerBlockFault(status, fields).isEmpty(), refused);
}

void TestApi::sessionCookies_data()
{
    QTest::addColumn<QByteArray>("setCookies"); // Set-Cookie lines from https://vdi.example.com/api/v1/auth/login
    QTest::addColumn<QString>("requestUrl");
    QTest::addColumn<QByteArray>("sent");

    const QString list = QStringLiteral("https://vdi.example.com/api/v1/users/demo/vms");
    QTest::newRow("path /") << QByteArray("a=1; Path=/") << list << QByteArray("a=1");
    QTest::newRow("default path is the login's folder") << QByteArray("a=1") << list << QByteArray();
    QTest::newRow("default path matches below it")
        << QByteArray("a=1") << QStringLiteral("https://vdi.example.com/api/v1/auth/health") << QByteArray("a=1");
    QTest::newRow("a path that is only a prefix") << QByteArray("a=1; Path=/api/v1/us") << list << QByteArray();
    QTest::newRow("the domain above the host")
        << QByteArray("a=1; Path=/; Domain=example.com") << list << QByteArray("a=1");
    QTest::newRow("another domain") << QByteArray("a=1; Path=/; Domain=other.example") << list << QByteArray();
    QTest::newRow("a domain below the host")
        << QByteArray("a=1; Path=/; Domain=x.vdi.example.com") << list << QByteArray();
    QTest::newRow("replaced") << QByteArray("a=1; Path=/\na=2; Path=/") << list << QByteArray("a=2");
    QTest::newRow("removed by an expired one")
        << QByteArray("a=1; Path=/\nb=2; Path=/\na=x; Path=/; Max-Age=0") << list << QByteArray("b=2");
    QTest::newRow("4 KiB") << QByteArray("a=" + QByteArray(4095, 'v') + "; Path=/") << list
                           << QByteArray("a=" + QByteArray(4095, 'v'));
    QTest::newRow("over 4 KiB") << QByteArray("a=" + QByteArray(4096, 'v') + "; Path=/") << list << QByteArray();
}

void TestApi::sessionCookies()
{
    QFETCH(QByteArray, setCookies);
    QFETCH(QString, requestUrl);
    QFETCH(QByteArray, sent);
    SessionCookies cookies;
    cookies.take(QNetworkCookie::parseCookies(setCookies),
                 QUrl(QStringLiteral("https://vdi.example.com/api/v1/auth/login")));
    QCOMPARE(cookies.header(QUrl(requestUrl)), sent);

    // At most 50: the oldest go.
    for (int i = 0; i < 60; ++i)
        cookies.take(QNetworkCookie::parseCookies("c" + QByteArray::number(i) + "=v; Path=/"), QUrl(requestUrl));
    QCOMPARE(cookies.size(), SessionCookies::maxCookies);
    QVERIFY(cookies.header(QUrl(requestUrl)).startsWith("c10=v; "));
}

QTEST_MAIN(TestApi)
#include "tst_api.moc"
