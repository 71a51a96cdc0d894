/*
 * Joins a mock server, a scratch folder and the login helpers into one object for tests that
 * launch a client process. start() publishes the path of the record file through the environment,
 * reset() brings server and record back to a blank state before each test, and scriptMachine()
 * prepares the replies for one machine. A test then logs in, clicks the machine's button and reads
 * through records() what the launched process wrote. Both sides share just that file, so waiting
 * means reading it again.
 */
#ifndef VDI_TEST_LAUNCHHARNESS_H
#define VDI_TEST_LAUNCHHARNESS_H

#include "loginflow.h"
#include "mockfixture.h"
#include "processalive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// What the launch tests share: the trusted mock server with its demo data,
// and the record the stand-in client writes per run.
class LaunchHarness
{
public:
    // Must succeed before anything is launched: child processes inherit the environment as it is
    // when they start.
    bool start()
    {
        if (!scratch.isValid() || !fixture.isRunning())
            return false;
        qputenv("VDI_STANDIN_RECORD", recordPath().toLocal8Bit());
        return true;
    }

    // Before each test: no scripts, no requests, no records.
    void reset()
    {
        server.clearScripts();
        server.clearRequests();
        QFile::remove(recordPath());
        // A test may have chosen another mode, and the variable would otherwise last into the next
        // test, as it belongs to the whole process.
        qputenv("VDI_STANDIN_MODE", "exit");
    }

    QString address() const { return fixture.address(); }
    QString recordPath() const { return scratch.filePath(QStringLiteral("standin.jsonl")); }

    // One object per run of the stand-in, in order.
    QList<QJsonObject> records() const
    {
        // A file that cannot be opened counts as no runs, which is the normal state after reset().
        QList<QJsonObject> runs;
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return runs;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            // A newline at the end of the file leaves an empty last piece: two records, each with
            // its newline, split into three pieces, and the blank one must not count as a run.
            if (!line.trimmed().isEmpty())
                runs.append(QJsonDocument::fromJson(line).object());
        }
        return runs;
    }
    bool waitForRecords(int n, int timeoutMs = 15000) const
    {
        return QTest::qWaitFor([&] { return records().size() >= n; }, timeoutMs);
    }

    int countRequests(const std::string &method, const std::string &path) const
    {
        return fixture.count(QString::fromStdString(method), QString::fromStdString(path));
    }

    // Logs in through the real login page and waits for the machine's card.
    bool logInAndShowMachine(QWidget &window, const QString &vmId)
    {
        if (!LoginFlow::logIn(window, address()))
            return false;
        return QTest::qWaitFor(
            [&] {
                // Looked up again on each poll, because the button may not exist yet. It also
                // needs a real size, since a simulated click is aimed at the middle of the widget.
                QPushButton *button = connectButton(window, vmId);
                return button && button->isVisible() && !button->size().isEmpty();
            },
            10000);
    }

    static QPushButton *connectButton(QWidget &window, const QString &vmId)
    {
        return window.findChild<QPushButton *>(QStringLiteral("vmConnectButton_") + vmId);
    }
    static void clickConnect(QWidget &window, const QString &vmId)
    {
        // The button must exist by now, so call this after logInAndShowMachine() has returned
        // true.
        QTest::mouseClick(connectButton(window, vmId), Qt::LeftButton);
    }
    static int currentPage(QWidget &window) { return LoginFlow::currentPage(window); }

    // Scripts a machine's RDP file and its machine login with recognisable
    // content.
    void scriptMachine(const QString &vmId, const QByteArray &rdp, const QString &command, int rdpDelayMs = 0,
                       int loginDelayMs = 0)
    {
        vdimock::Script rdpScript{200, rdp.toStdString(), "application/x-rdp"};
        rdpScript.delayMs = rdpDelayMs;
        // For the id "7" the path is /api/v1/vm/7/rdp, and the login reply below goes to
        // /api/v1/vm/7/login.
        server.script("GET", "/api/v1/vm/" + vmId.toStdString() + "/rdp", rdpScript);

        QJsonObject data;
        data.insert(QStringLiteral("command"), command);
        // The reply has the form {"code":0,"data":{"command":"..."}}.
        QJsonObject reply;
        reply.insert(QStringLiteral("code"), 0);
        reply.insert(QStringLiteral("data"), data);
        vdimock::Script loginScript{200, QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString()};
        loginScript.delayMs = loginDelayMs;
        server.script("GET", "/api/v1/vm/" + vmId.toStdString() + "/login", loginScript);
    }

    // The leading :: picks the global function; without it this method would call itself without
    // end.
    static bool processAlive(qint64 pid) { return ::processAlive(pid); }

    MockFixture fixture;
    // Bound to the server inside fixture, so fixture has to stay declared above it: members are
    // initialised in the order of declaration.
    vdimock::MockServer &server = fixture.server();
    QTemporaryDir scratch;
};

#endif // VDI_TEST_LAUNCHHARNESS_H
