#ifndef VDI_TEST_LAUNCHHARNESS_H
#define VDI_TEST_LAUNCHHARNESS_H

#include "mockserver.h"
#include "session/tlstrust.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

// What the launch tests share: the mock server with the demo data, trusted
// through its CA, and the record the stand-in client writes per run.
class LaunchHarness
{
public:
    bool start()
    {
        if (!scratch.isValid())
            return false;
        server.loadDemoData();
        if (!server.start())
            return false;
        const QString caPath = scratch.filePath(QStringLiteral("ca.pem"));
        // Zero trusted certificates counts as failure here, so setup stops at once instead of
        // failing later at login.
        if (!server.writeCaCertificate(caPath.toStdString()) || trustCertificatesFromFile(caPath) == 0)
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
        // A test that needs another mode has to set it after this call.
        qputenv("VDI_STANDIN_MODE", "exit");
    }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server.port()); }
    QString recordPath() const { return scratch.filePath(QStringLiteral("standin.jsonl")); }

    // One object per run of the stand-in, in order.
    QList<QJsonObject> records() const
    {
        QList<QJsonObject> runs;
        QFile file(recordPath());
        // No file yet means no run yet, so the result is an empty list.
        if (!file.open(QIODevice::ReadOnly))
            return runs;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            // A trailing newline leaves an empty last piece: "a\nb\n" splits into three but gives
            // two runs. A line that does not parse still counts, as an empty object.
            if (!line.trimmed().isEmpty())
                runs.append(QJsonDocument::fromJson(line).object());
        }
        return runs;
    }
    bool waitForRecords(int n, int timeoutMs = 15000) const
    {
        // Waiting keeps the event loop turning, so the client can go on working. More than n runs
        // also pass; check the size of records() for an exact count.
        return QTest::qWaitFor([&] { return records().size() >= n; }, timeoutMs);
    }

    int countRequests(const std::string &method, const std::string &path) const
    {
        int n = 0;
        // Each match adds 1. The path must be equal in full, not just begin the same.
        for (const vdimock::Request &request : server.requests())
            n += request.method == method && request.path == path;
        return n;
    }

    // Logs in through the real login page and waits for the machine's card.
    bool logInAndShowMachine(QWidget &window, const QString &vmId)
    {
        window.findChild<QLineEdit *>(QStringLiteral("serverEdit"))->setText(address());
        window.findChild<QLineEdit *>(QStringLiteral("usernameEdit"))->setText(QStringLiteral("demo"));
        window.findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("demo-password"));
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("loginButton")), Qt::LeftButton);
        return QTest::qWaitFor(
            [&] {
                QPushButton *button = connectButton(window, vmId);
                // The button can exist before it is laid out, and a simulated click needs a
                // visible target with a real size.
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
        // The button must already exist, so call this after logInAndShowMachine() has returned
        // true.
        QTest::mouseClick(connectButton(window, vmId), Qt::LeftButton);
    }
    static int currentPage(QWidget &window)
    {
        return window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentIndex();
    }

    // Scripts a machine's RDP file and its machine login with recognisable
    // content.
    void scriptMachine(const QString &vmId, const QByteArray &rdp, const QString &command, int rdpDelayMs = 0,
                       int loginDelayMs = 0)
    {
        vdimock::Script rdpScript;
        rdpScript.body = rdp.toStdString();
        rdpScript.contentType = "application/x-rdp";
        rdpScript.delayMs = rdpDelayMs;
        server.script("GET", "/api/v1/vm/" + vmId.toStdString() + "/rdp", rdpScript);

        QJsonObject data;
        data.insert(QStringLiteral("command"), command);
        QJsonObject reply;
        reply.insert(QStringLiteral("code"), 0);
        reply.insert(QStringLiteral("data"), data);
        vdimock::Script loginScript;
        loginScript.body = QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
        loginScript.delayMs = loginDelayMs;
        server.script("GET", "/api/v1/vm/" + vmId.toStdString() + "/login", loginScript);
    }

    static bool processAlive(qint64 pid)
    {
#ifdef Q_OS_UNIX
        // Signal 0 delivers nothing and only tests whether the process can be signalled. The guard
        // matters because 0 and negative values address process groups. An exited child counts as
        // alive until it is reaped.
        return pid > 0 && ::kill(pid_t(pid), 0) == 0;
#else
        Q_UNUSED(pid);
        return false;
#endif
    }

    vdimock::MockServer server;
    // Removed with its contents when the harness is destroyed, so read the records before then.
    QTemporaryDir scratch;
};

#endif // VDI_TEST_LAUNCHHARNESS_H
