// The request helper on its own, against the mock server: the deadlines
// that one timer of the window keeps for all its requests, and the session
// boundary.

#include "mockfixture.h"
#include "session/api.h"
#include "session/session.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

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
    QNetworkAccessManager manager;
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
    QNetworkAccessManager manager;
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

QTEST_MAIN(TestApi)
#include "tst_api.moc"
