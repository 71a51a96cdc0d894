// The end of the thread TLS connections open on: a handshake that never
// gets an answer holds neither the application's end nor the next
// connection.

#include "mockfixture.h"
#include "net/connection.h"
#include "net/transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// What ending the handshake thread may take once its sockets are aborted:
// the loop's end and the thread's, a moment even on two loaded cores.
constexpr int endBoundMs = 5000;

// Set as the handshake thread ends, after its function has returned: the
// destructor of an object of the thread's own (thread_local), which sleeps
// first, so an end that waits only for the thread's loop returns before it.
std::atomic<bool> threadItselfEnded{false};
struct ThreadEndMark {
    ThreadEndMark() = default;
    ThreadEndMark(const ThreadEndMark &) = delete;
    ThreadEndMark &operator=(const ThreadEndMark &) = delete;
    ~ThreadEndMark()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        threadItselfEnded = true;
    }
};

} // namespace

class TestNetExit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endAbortsOpeningHandshakes();
    void quitWhileHandshaking();
};

// A listener that accepts and never answers: the handshake is under way on
// the thread when it ends. The socket is aborted there (the listener sees
// the connection close), the end keeps its bound and returns once the
// thread itself has ended (what a thread's libraries free as it ends, the
// TLS library's state of the thread, is freed before the process's end
// frees those libraries), and the next TLS connection opens on a new thread.
void TestNetExit::endAbortsOpeningHandshakes()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QTcpSocket *peer = nullptr;
    bool helloCame = false;
    bool closed = false;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        peer = silent.nextPendingConnection();
        connect(peer, &QTcpSocket::readyRead, this, [&] {
            peer->readAll();
            helloCame = true;
        });
        connect(peer, &QTcpSocket::disconnected, this, [&] { closed = true; });
    });
    BoundedNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> opening(
        manager.get(QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(silent.serverPort())))));
    QTRY_VERIFY_WITH_TIMEOUT(helloCame, 10000);
    QThread *handshakes = tlsHandshakeThread();
    QVERIFY(handshakes);
    auto *probe = new QObject;
    probe->moveToThread(handshakes);
    QMetaObject::invokeMethod(
        probe,
        [probe] {
            static thread_local ThreadEndMark mark;
            Q_UNUSED(mark);
            probe->deleteLater();
        },
        Qt::BlockingQueuedConnection);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(endTlsHandshakes(endBoundMs));
    QVERIFY2(clock.elapsed() < endBoundMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(threadItselfEnded);
    QVERIFY(!tlsHandshakeThread());
    QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);

    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    std::unique_ptr<QNetworkReply> next(
        manager.get(QNetworkRequest(QUrl(fixture.url(QStringLiteral("/api/v1/auth/health"))))));
    QSignalSpy finished(next.get(), &QNetworkReply::finished);
    QVERIFY(next->isFinished() || finished.wait(20000));
    QCOMPARE(next->error(), QNetworkReply::NoError);
}

// A program that quits while its handshake waits for an answer that never
// comes ends at once, not at a time limit of the handshake's.
void TestNetExit::quitWhileHandshaking()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/netexit-child"), QStringList());
    QVERIFY2(child.waitForStarted(30000), qPrintable(child.errorString()));
    // Until the handshake is under way: the start of a process under Wine
    // on loaded cores takes seconds.
    QElapsedTimer clock;
    clock.start();
    while (!child.canReadLine() && child.state() == QProcess::Running && clock.elapsed() < 60000)
        child.waitForReadyRead(1000);
    QCOMPARE(child.readLine().trimmed(), QByteArray("quitting"));
    clock.restart();
    // The bound of the end, and what the process's own end takes (it may
    // have ended already).
    QVERIFY2(child.state() == QProcess::NotRunning || child.waitForFinished(endBoundMs + 10000),
             "the program did not end");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    qInfo("ended %lld ms after it quit", qint64(clock.elapsed()));
}

QTEST_MAIN(TestNetExit)
#include "tst_netexit.moc"
