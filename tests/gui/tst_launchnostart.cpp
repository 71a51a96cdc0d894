/*
 * Takes a login window through a scripted login and a click on Connect, with the client process
 * unable to start. The start-up step checks the folder layout that causes the failure. The test
 * then waits for the log to report it and makes sure that nothing else in the window or the
 * harness reacted.
 */
#include "app/loginwindow.h"
#include "launchharness.h"
#include "logcapture.h"
#include "modalcatcher.h"
#include "testenv.h"

#include <QProcess>

// A client that cannot start: this test runs from a folder whose "bin" is a
// plain file, so the start fails. Only the log tells why.
class TestLaunchNoStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void failedStartOnlyLogs();

private:
    LaunchHarness harness;
};

void TestLaunchNoStart::initTestCase()
{
    TestEnv::enableTestLocations();
    TestEnv::resetStore();
    QVERIFY(harness.start());
    harness.reset();
    // The failure depends on this file, so a wrong layout is reported here and not later as a
    // missing log line.
    QVERIFY(QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/bin")).isFile());
}

void TestLaunchNoStart::failedStartOnlyLogs()
{
    harness.scriptMachine(QStringLiteral("101"), "full address:s:10.0.0.101\r\n",
                          QStringLiteral("vorel-client template.rdp /secret:arg-marker"));
    LogCapture log;
    ModalCatcher boxes;
    LoginWindow window;
    window.show();
    QVERIFY(harness.logInAndShowMachine(window, QStringLiteral("101")));
    harness.clickConnect(window, QStringLiteral("101"));

    QTRY_VERIFY(log.contains(QStringLiteral("onVmLoginReply: failed to start process")));
    QVERIFY(log.contains(QStringLiteral("onVmLoginReply: error = QProcess::FailedToStart")));
    QVERIFY(log.contains(QStringLiteral("onVmLoginReply: errorString =")));
    QVERIFY(log.contains(QStringLiteral("onRdpProcessErrorOccurred: error = QProcess::FailedToStart")));
    QVERIFY(log.contains(QStringLiteral("onVmLoginReply: binDir = \"") + QCoreApplication::applicationDirPath() +
                         QStringLiteral("/bin\"")));
    // Absence cannot be waited for, so the event loop gets 200 ms in which a late box or page
    // switch could still show up.
    QTest::qWait(200);
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(harness.currentPage(window), 1);
    QVERIFY(harness.records().isEmpty());
    // The marker is part of the scripted command, so finding it would mean that the client's
    // arguments were logged.
    QVERIFY(!log.contains(QStringLiteral("arg-marker")));
}

QTEST_MAIN(TestLaunchNoStart)
#include "tst_launchnostart.moc"
