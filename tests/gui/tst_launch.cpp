#include "app/loginwindow.h"
#include "launch/clientprocess.h"
#include "launchharness.h"
#include "logcapture.h"
#include "modalcatcher.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

// The window of one Connect test, its log and its message boxes recorded
// from before it opens.
struct ConnectWindow {
    // Members are built in this order and destroyed in reverse, so the log and the box catcher
    // also outlive the window and still record what its destructor does.
    LogCapture log;
    ModalCatcher boxes;
    LoginWindow window;

    // Shows the window, logs in through the login page and waits until the
    // machine's card is on screen.
    bool open(LaunchHarness &harness, const QString &vmId)
    {
        window.show();
        return harness.logInAndShowMachine(window, vmId);
    }
};

// The road of one Connect against the mock server and the stand-in client:
// the RDP file, the machine login, the client's start, replacement and stop.
class TestLaunch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void startsTheClientOnTheMachineFile();
    // Qt Test finds a test's rows through the slot of the same name plus "_data", so the two have
    // to be renamed together.
    void rdpReplies_data();
    void rdpReplies();
    void loginReplies_data();
    void loginReplies();
    void failedConnectLeavesTheRunningClient_data();
    void failedConnectLeavesTheRunningClient();
    void secondConnectReplacesTheFirst_data();
    void secondConnectReplacesTheFirst();
    void overlappingConnectsNewestWins_data();
    void overlappingConnectsNewestWins();
    void tokenExpiryStopsTheClient_data();
    void tokenExpiryStopsTheClient();
    void destructionStopsTheClient();
    void crashingClientOnlyLogs();
    void argumentsAndPathBeyondTheCodePage();

private:
    QString rdpFilePath() const
    {
        // Computed on every call and not kept, because the location contains the application name,
        // which the last test changes while it runs.
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/template.rdp");
    }
    QString binDir() const
    {
        // cleanPath() folds the ".." textually, "/build/tests/../bin" becoming "/build/bin", so
        // the result can be compared with plain string equality. It does not resolve symbolic
        // links.
        return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    }
    static QByteArray fileContent(const QString &path)
    {
        QFile file(path);
        // The marker keeps a file that cannot be opened apart from one that is merely empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Machines 101 and 102 scripted, the list open, and a client started for
    // 101: its process id.
    void startClientFor101(ConnectWindow &w, qint64 &pid);
    // The log of a flow holds no secret of the machine login or the RDP file.
    void verifyLogClean(const LogCapture &log)
    {
        // Between them the words cover the arguments and the start of both commands below, and the
        // marker bytes in both RDP files, so one list serves whichever machine a test connects to.
        for (const char *secret : {"arg-marker", "SECRETBLOB", "/v:vm-", "demo-password", "vorel-client /"}) {
            QVERIFY2(!log.contains(QString::fromLatin1(secret)), secret);
        }
        // An empty token would say nothing about the log, so the server must have handed one out
        // before the search counts.
        const QString token = QString::fromStdString(harness.server.lastToken());
        QVERIFY(!token.isEmpty());
        QVERIFY(!log.contains(token));
    }

    LaunchHarness harness;
};

// Longer than rdpB, 77 bytes against 41, so that writing the second file over this one without
// truncating it would leave a tail the content checks notice.
static const QByteArray rdpA = "full address:s:10.0.0.101:3389\r\nusername:s:demo\r\npassword 51:b:SECRETBLOB-A\r\n";
static const QByteArray rdpB = "full address:s:10.0.0.102\r\nSECRETBLOB-B\r\n";
// The three blanks in a row must separate words without producing an empty argument, and the bare
// file name must be replaced by the stored file's full path. The client is therefore expected to
// get exactly three arguments: "/v:vm-101", the path and "/secret:arg-marker-A".
static const QString commandA = QStringLiteral("vorel-client /v:vm-101   template.rdp /secret:arg-marker-A");
// Here the file name sits behind a "/file:" prefix. The whole word gives way to the path, prefix
// included, so the expected arguments are "/v:vm-102" and the plain path.
static const QString commandB = QStringLiteral("vorel-client /v:vm-102 /file:template.rdp");

// The process id goes out through a reference because QVERIFY needs a function returning void. A
// failed check leaves only this helper, so callers have to ask QTest::currentTestFailed() before
// they go on.
void TestLaunch::startClientFor101(ConnectWindow &w, qint64 &pid)
{
    harness.scriptMachine(QStringLiteral("101"), rdpA, commandA);
    harness.scriptMachine(QStringLiteral("102"), rdpB, commandB);
    // Callers connect to 102 next, so its card is the one waited for, although 101 is clicked
    // first.
    QVERIFY(w.open(harness, QStringLiteral("102")));
    harness.clickConnect(w.window, QStringLiteral("101"));
    QVERIFY(harness.waitForRecords(1));
    pid = harness.records().constFirst().value("pid").toInteger();
    QVERIFY(harness.processAlive(pid));
}

void TestLaunch::initTestCase()
{
    TestEnv::enableTestLocations();
    QVERIFY(harness.start());
}

// Qt Test runs this before each test function and again before each row of a data-driven one, so
// rows do not build on one another.
void TestLaunch::init()
{
    TestEnv::resetStore();
    harness.reset();
}

void TestLaunch::startsTheClientOnTheMachineFile()
{
    harness.scriptMachine(QStringLiteral("101"), rdpA, commandA);
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // A precondition for the "creating app data directory" line checked further down: if the
    // directory already existed, the step that creates it would go untested. It relies on init()
    // having left none behind.
    QVERIFY(!QFileInfo::exists(dataDir));

    ConnectWindow w;
    QVERIFY(w.open(harness, QStringLiteral("101")));
    harness.clickConnect(w.window, QStringLiteral("101"));
    QVERIFY(harness.waitForRecords(1));
    // The record appears while the client may still be running. The window learns of the end
    // through the event loop, so this line has to be polled for.
    QTRY_VERIFY(w.log.contains(QStringLiteral("onRdpProcessFinished: exitCode = 0")));

    const QJsonObject run = harness.records().constFirst();
#ifdef Q_OS_WIN
    QCOMPARE(QDir::fromNativeSeparators(run.value("program").toString()),
             binDir() + QStringLiteral("/vorel-client.exe"));
#else
    QCOMPARE(run.value("program").toString(), binDir() + QStringLiteral("/vorel-client"));
#endif
    QCOMPARE(run.value("arguments").toVariant().toStringList(),
             (QStringList{"/v:vm-101", rdpFilePath(), "/secret:arg-marker-A"}));
    // Both sides are made canonical because the client reports its directory as the system
    // resolves it, which differs from the textual path when a symbolic link lies on the way.
    QCOMPARE(QFileInfo(run.value("workingDirectory").toString()).canonicalFilePath(),
             QFileInfo(binDir()).canonicalFilePath());
    // This is what the client itself read during its run; the check of the file on disk below
    // shows what remains after it ended.
    QCOMPARE(run.value("rdpContent").toString().toUtf8(), rdpA);

#ifdef Q_OS_WIN
    // "template.rdp" in the user's local application data folder, as the
    // shell names it.
    const QString localAppData = TestEnv::localAppDataFolder();
    // With an empty folder name the prefix below would shrink to a lone slash.
    QVERIFY(!localAppData.isEmpty());
    // The added slash makes the match end at a folder boundary, so a sibling such as "LocalOther"
    // does not pass for "Local". Case is ignored because Windows paths ignore it.
    QVERIFY2(QDir::fromNativeSeparators(rdpFilePath()).startsWith(localAppData + QLatin1Char('/'), Qt::CaseInsensitive),
             qPrintable(rdpFilePath()));
    QCOMPARE(QFileInfo(rdpFilePath()).fileName(), QStringLiteral("template.rdp"));
#endif

    // The file: created with its directory, the server's bytes, the owner's alone.
    QVERIFY(w.log.contains(QStringLiteral("onVmRdpFileReply: creating app data directory")));
    QCOMPARE(fileContent(rdpFilePath()), rdpA);
#ifdef Q_OS_UNIX
    // Qt reports four groups of permission bits, and the mask drops the 0x0700 group, which
    // describes the current user and repeats the owner's rights here. A file with mode 0600 reads
    // as 0x6600 and becomes 0x6000 after masking, which is ReadOwner | WriteOwner.
    const QFileDevice::Permissions ownerGroupOther(0x7077);
    QCOMPARE(QFileInfo(rdpFilePath()).permissions() & ownerGroupOther,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif

    // The two requests, with the bearer and, on the machine login, the raw content type.
    const std::string token = harness.server.lastToken();
    // The checks inside the loop pass trivially when no request matches, so the counters are what
    // prove that each request was sent, and sent once.
    int rdp = 0, login = 0;
    for (const vdimock::Request &request : harness.server.requests()) {
        if (request.path == "/api/v1/vm/101/rdp") {
            ++rdp;
            QCOMPARE(request.method, std::string("GET"));
            QCOMPARE(request.headers.at("authorization"), "Bearer " + token);
        } else if (request.path == "/api/v1/vm/101/login") {
            ++login;
            QCOMPARE(request.method, std::string("GET"));
            QCOMPARE(request.headers.at("authorization"), "Bearer " + token);
            QCOMPARE(request.headers.at("content-type"), std::string("application/json"));
        }
    }
    QCOMPARE(rdp, 1);
    QCOMPARE(login, 1);

    auto *process = w.window.findChild<QProcess *>(QStringLiteral("rdpProcess"));
    QVERIFY(process);
    // findChild() searches the whole tree below the window, so the direct parent is compared
    // separately. That ownership is what makes Qt delete the process object together with the
    // window.
    QCOMPARE(process->parent(), &w.window);
    QCOMPARE(w.boxes.count(), 0);
    QCOMPARE(harness.currentPage(w.window), 1);
    verifyLogClean(w.log);
}

void TestLaunch::rdpReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("failureBox");
    QTest::addColumn<bool>("launched");
    // Page 0 is the login page, page 1 the one a logged-in user stays on.
    QTest::addColumn<int>("page");

    QTest::newRow("empty body is a file") << 200 << QByteArray() << false << true << 1;
    QTest::newRow("404") << 404 << QByteArray(R"({"code":404})") << true << false << 1;
    QTest::newRow("500") << 500 << QByteArray("oops") << true << false << 1;
    // Unlike the other errors, a 401 shows no box: the window goes back to the login page and
    // explains itself in the label there.
    QTest::newRow("401 ends the session") << 401 << QByteArray(R"({"code":401})") << false << false << 0;
}

void TestLaunch::rdpReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, failureBox);
    QFETCH(bool, launched);
    QFETCH(int, page);

    harness.scriptMachine(QStringLiteral("101"), QByteArray(), commandA);
    // Replaces only the RDP file's reply. The machine login stays good, so whether the client
    // starts depends on this one reply.
    harness.server.script("GET", "/api/v1/vm/101/rdp", vdimock::Script{status, body.toStdString()});

    ConnectWindow w;
    QVERIFY(w.open(harness, QStringLiteral("101")));
    harness.clickConnect(w.window, QStringLiteral("101"));

    if (failureBox) {
        QVERIFY(w.boxes.waitForBoxes(1));
        QCOMPARE(w.boxes.boxes().constFirst().title, QStringLiteral("Connect"));
        QCOMPARE(w.boxes.boxes().constFirst().text, QStringLiteral("Connection failed"));
        QCOMPARE(w.boxes.boxes().constFirst().icon, QMessageBox::Warning);
        QVERIFY(w.log.contains(QStringLiteral("onVmRdpFileReply: error =")));
    }
    if (launched) {
        QVERIFY(harness.waitForRecords(1));
        QCOMPARE(harness.records().constFirst().value("rdpContent").toString(), QString());
        QCOMPARE(QFileInfo(rdpFilePath()).size(), 0);
    } else {
        // That nothing followed can be judged only once the reply has been handled, which this log
        // line marks. The wait after it gives a wrong login request or client start time to show
        // up.
        QTRY_VERIFY(w.log.contains(QStringLiteral("onVmRdpFileReply: vmId =")));
        QTest::qWait(300);
        QCOMPARE(harness.countRequests("GET", "/api/v1/vm/101/login"), 0);
        QVERIFY(harness.records().isEmpty());
    }
    QCOMPARE(harness.currentPage(w.window), page);
    if (page == 0) {
        auto *errorLabel = w.window.findChild<QLabel *>(QStringLiteral("errorLabel"));
        QCOMPARE(errorLabel->text(), QStringLiteral("Token expired, please login again"));
    }
    QCOMPARE(w.boxes.count(), failureBox ? 1 : 0);
}

void TestLaunch::loginReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("debugLine"); // empty: the client starts
    QTest::addColumn<bool>("failureBox");

    const QString emptyCommand = QStringLiteral("onVmLoginReply: command is empty");
    QTest::newRow("code 1") << 200 << QByteArray(R"({"code":1,"data":{"command":"x template.rdp"}})")
                            << "onVmLoginReply: code = 1" << true;
    // The log prints 0, the number a successful reply carries, yet the reply is refused: a missing
    // code must be told apart from a code of zero.
    QTest::newRow("missing code") << 200 << QByteArray(R"({"data":{"command":"x template.rdp"}})")
                                  << "onVmLoginReply: code = 0" << true;
    QTest::newRow("array") << 200 << QByteArray("[]") << "onVmLoginReply: invalid JSON response" << true;
    QTest::newRow("not JSON") << 200 << QByteArray("command=x") << "onVmLoginReply: invalid JSON response" << true;
    QTest::newRow("only blanks") << 200 << QByteArray(R"({"code":0,"data":{"command":"    "}})") << emptyCommand
                                 << true;
    QTest::newRow("missing data") << 200 << QByteArray(R"({"code":0})") << emptyCommand << true;
    // The number 7 must not be converted to the text "7"; a command that is not a string counts as
    // empty.
    QTest::newRow("numeric command") << 200 << QByteArray(R"({"code":0,"data":{"command":7}})") << emptyCommand << true;
    // The body alone would be a success, so this row shows that the HTTP status is judged before
    // the content.
    QTest::newRow("HTTP 500") << 500 << QByteArray(R"({"code":0,"data":{"command":"x template.rdp"}})")
                              << "onVmLoginReply: error =" << true;
    QTest::newRow("HTTP 401") << 401 << QByteArray(R"({"code":401})") << "Token expired, returning to login page"
                              << false;
    // The raw string passes the six characters of the escape on to the JSON parser, which turns
    // them into one U+0000. Process arguments end at a NUL, so anything behind it would be lost
    // silently if the command were accepted.
    QTest::newRow("NUL in the command") << 200
                                        << QByteArray(
                                               R"({"code":0,"data":{"command":"x template.rdp\u0000 /v:elsewhere"}})")
                                        << "onVmLoginReply: command holds U+0000" << true;
    // Windows limits a command line to 32767 characters, which the 33000 letters exceed. The row
    // has no platform condition, so the same refusal is expected everywhere.
    QTest::newRow("command line too long for Windows")
        << 200 << R"({"code":0,"data":{"command":"x template.rdp )" + QByteArray(33000, 'a') + R"("}})"
        << "onVmLoginReply: command line too long" << true;
    // A code that is not a number passes. The client starts although the command says "x", so the
    // first word does not choose the program, and with no further words it gets no arguments.
    QTest::newRow("string code is success")
        << 200 << QByteArray(R"({"code":"ok","data":{"command":"x"}})") << QString() << false;
}

void TestLaunch::loginReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, debugLine);
    QFETCH(bool, failureBox);

    harness.scriptMachine(QStringLiteral("101"), rdpA, commandA);
    harness.server.script("GET", "/api/v1/vm/101/login", vdimock::Script{status, body.toStdString()});

    ConnectWindow w;
    QVERIFY(w.open(harness, QStringLiteral("101")));
    harness.clickConnect(w.window, QStringLiteral("101"));

    // An empty debug line marks the row that succeeds; the refusal checks below do not apply to
    // it.
    if (debugLine.isEmpty()) {
        QVERIFY(harness.waitForRecords(1));
        QCOMPARE(harness.records().constFirst().value("arguments").toArray().size(), 0);
        QCOMPARE(w.boxes.count(), 0);
        return;
    }
    QTRY_VERIFY(w.log.contains(debugLine));
    if (failureBox) {
        QVERIFY(w.boxes.waitForBoxes(1));
        QCOMPARE(w.boxes.boxes().constFirst().title, QStringLiteral("Connect"));
        QCOMPARE(w.boxes.boxes().constFirst().text, QStringLiteral("Connection failed"));
    } else {
        QTRY_COMPARE(harness.currentPage(w.window), 0);
    }
    QTest::qWait(200);
    QCOMPARE(w.boxes.count(), failureBox ? 1 : 0);
    QVERIFY(harness.records().isEmpty());
    // The process object comes with a launch, so a refused reply must leave the window without
    // one.
    QVERIFY(!w.window.findChild<QProcess *>(QStringLiteral("rdpProcess")));
    // The reply itself never reaches the log.
    QVERIFY(!w.log.contains(QStringLiteral("x template.rdp")));
}

void TestLaunch::failedConnectLeavesTheRunningClient_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("RDP file refused") << "/api/v1/vm/102/rdp" << 500 << QByteArray("oops");
    QTest::newRow("machine login refused")
        << "/api/v1/vm/102/login" << 200 << QByteArray(R"({"code":1,"data":{"command":"x template.rdp"}})");
    QTest::newRow("machine login without a command")
        << "/api/v1/vm/102/login" << 200 << QByteArray(R"({"code":0,"data":{"command":"  "}})");
    QTest::newRow("machine login HTTP 500") << "/api/v1/vm/102/login" << 500 << QByteArray(R"({"code":0})");
}

void TestLaunch::failedConnectLeavesTheRunningClient()
{
    // A client runs for one machine; a Connect to another that fails on
    // the way (its RDP file or its machine login refused) shows its box and
    // leaves the running client alone.
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    // The client inherits this environment when it starts, so the mode must be set before the
    // click. With "stay" it runs until it is asked to end.
    qputenv("VDI_STANDIN_MODE", "stay");
    ConnectWindow w;
    qint64 firstPid = 0;
    startClientFor101(w, firstPid);
    // Without this return the test would carry on with a process id of 0 after a failure in the
    // helper.
    if (QTest::currentTestFailed())
        return;
    // Replaces one of machine 102's two good replies, so the second flow fails at exactly the step
    // the row names.
    harness.server.script("GET", path.toStdString(), vdimock::Script{status, body.toStdString()});

    harness.clickConnect(w.window, QStringLiteral("102"));
    QVERIFY(w.boxes.waitForBoxes(1));
    QCOMPARE(w.boxes.boxes().constFirst().text, QStringLiteral("Connection failed"));
    QTest::qWait(300);
    QVERIFY(harness.processAlive(firstPid));
    QCOMPARE(harness.records().size(), 1);
    // Counts process objects of any name, so a second one prepared and then abandoned would be
    // noticed too.
    QCOMPARE(w.window.findChildren<QProcess *>().size(), 1);
    QVERIFY(!w.log.contains(QStringLiteral("onRdpProcessFinished")));
}

void TestLaunch::secondConnectReplacesTheFirst_data()
{
    QTest::addColumn<QByteArray>("mode");
    // Zero also serves as the mark of the client that ends when asked; the test picks its upper
    // limit and the expected exit status by it.
    QTest::addColumn<int>("minimumWaitMs");

    QTest::newRow("ends when asked") << QByteArray("stay") << 0;
    // The whole stop, killing included, keeps within 3000 ms.
    QTest::newRow("ignores the request, killed after 2500 ms") << QByteArray("ignore-term") << 2400;
}

void TestLaunch::secondConnectReplacesTheFirst()
{
    QFETCH(QByteArray, mode);
    QFETCH(int, minimumWaitMs);
    qputenv("VDI_STANDIN_MODE", mode);
    ConnectWindow w;
    qint64 firstPid = 0;
    startClientFor101(w, firstPid);
    if (QTest::currentTestFailed())
        return;

    // The stop is timed from the last turn of the event loop before it (the
    // window stops the first client as the machine login's reply comes, and
    // waits for it meanwhile) to the first client's end, so neither the
    // requests nor the start of the second client count.
    auto *firstProcess = w.window.findChild<QProcess *>(QStringLiteral("rdpProcess"));
    // The pointer is taken before the second click, while the first client's process is the one
    // found under that name, because the timing below needs this object's finished signal.
    QVERIFY(firstProcess);
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 stopTook = -1;
    QTimer ticker;
    // The ticker is the context of both connections and is declared after the variables they
    // write. It is therefore destroyed before them and cuts the connections, even when a check
    // returns early.
    connect(&ticker, &QTimer::timeout, &ticker, [&] { lastTick = clock.elapsed(); });
    // Ticks cease while the window blocks in its wait, so lastTick stays at the last moment before
    // the stop. With a last tick at 500 ms and the end at 3010 ms, stopTook is 2510, above the
    // 2400 the stubborn client requires.
    connect(firstProcess, &QProcess::finished, &ticker, [&] { stopTook = clock.elapsed() - lastTick; });
    ticker.start(10);
    harness.clickConnect(w.window, QStringLiteral("102"));
    QVERIFY(harness.waitForRecords(2));

    QVERIFY(!harness.processAlive(firstPid));
    // The initial -1 survives if the first process never reported its end.
    QVERIFY(stopTook >= 0);
    QVERIFY2(stopTook >= minimumWaitMs, QByteArray::number(stopTook));
    // A client that ends when asked is not waited for until the kill; the
    // whole stop keeps within its budget (the slack: the timer's interval
    // and the reply's own handling before the stop).
    if (minimumWaitMs == 0)
        QVERIFY2(stopTook < stopBudgetMs - killReserveMs, QByteArray::number(stopTook));
    QVERIFY2(stopTook <= stopBudgetMs + 250, QByteArray::number(stopTook));
#ifdef Q_OS_WIN
    // Windows asks with a close message, which a client follows by ending
    // normally; only one killed after the wait ends as crashed.
    if (minimumWaitMs == 0)
        QVERIFY(w.log.contains(QStringLiteral("onRdpProcessFinished: exitStatus = QProcess::NormalExit")));
    else
#endif
        QVERIFY(w.log.contains(QStringLiteral("onRdpProcessFinished: exitStatus = QProcess::CrashExit")));

    // The second client runs on the second machine's file, which leaves no
    // byte of the longer first one.
    const QJsonObject second = harness.records().at(1);
    QCOMPARE(second.value("arguments").toVariant().toStringList(), (QStringList{"/v:vm-102", rdpFilePath()}));
    QCOMPARE(second.value("rdpContent").toString().toUtf8(), rdpB);
    QCOMPARE(fileContent(rdpFilePath()), rdpB);
    QVERIFY(harness.processAlive(second.value("pid").toInteger()));
    // The replaced process object must be gone from the window, not merely stopped.
    QCOMPARE(w.window.findChildren<QProcess *>().size(), 1);
    QCOMPARE(w.boxes.count(), 0);
    verifyLogClean(w.log);
}

void TestLaunch::overlappingConnectsNewestWins_data()
{
    QTest::addColumn<int>("rdpDelayMs");
    QTest::addColumn<int>("loginDelayMs");
    QTest::addColumn<QString>("stopLine");

    QTest::newRow("first machine login arrives last")
        << 0 << 1500 << QStringLiteral("onVmLoginReply: superseded by a later connect, vmId = \"101\"");
    QTest::newRow("first RDP file arrives last")
        << 1500 << 0 << QStringLiteral("onVmRdpFileReply: superseded by a later connect, vmId = \"101\"");
}

void TestLaunch::overlappingConnectsNewestWins()
{
    QFETCH(int, rdpDelayMs);
    QFETCH(int, loginDelayMs);
    QFETCH(QString, stopLine);
    harness.scriptMachine(QStringLiteral("101"), rdpA, commandA, rdpDelayMs, loginDelayMs);
    harness.scriptMachine(QStringLiteral("102"), rdpB, commandB);

    ConnectWindow w;
    QVERIFY(w.open(harness, QStringLiteral("102")));
    harness.clickConnect(w.window, QStringLiteral("101"));
    // Names the request whose reply is held back: with a login delay of 1500 it is the machine
    // login, otherwise the RDP file.
    const std::string firstPending = loginDelayMs ? "/api/v1/vm/101/login" : "/api/v1/vm/101/rdp";
    // The second click has to come while the first flow hangs at the delayed step. Clicking
    // earlier could overtake it at a different step and produce the other row's log line.
    QTRY_COMPARE(harness.countRequests("GET", firstPending), 1);
    harness.clickConnect(w.window, QStringLiteral("102"));

    // The longer limit leaves room for the 1500 ms delay on a slow machine. Once the line is
    // there, the late reply has been handled and a wrong launch could follow.
    QTRY_VERIFY_WITH_TIMEOUT(w.log.contains(stopLine), 10000);
    // The second machine's client may start after the first machine's late
    // reply (its requests and its start take their own time).
    QVERIFY(harness.waitForRecords(1));
    QTest::qWait(300);
    QCOMPARE(harness.records().size(), 1);
    const QJsonObject run = harness.records().constFirst();
    QCOMPARE(run.value("arguments").toVariant().toStringList(), (QStringList{"/v:vm-102", rdpFilePath()}));
    QCOMPARE(run.value("rdpContent").toString().toUtf8(), rdpB);
    // In the row with the late RDP file, this shows that the outdated bytes were not written over
    // the file the newer connect uses.
    QCOMPARE(fileContent(rdpFilePath()), rdpB);
    QCOMPARE(w.boxes.count(), 0);
    verifyLogClean(w.log);
}

void TestLaunch::tokenExpiryStopsTheClient_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::newRow("ends when asked") << QByteArray("stay");
    QTest::newRow("ignores the request") << QByteArray("ignore-term");
}

void TestLaunch::tokenExpiryStopsTheClient()
{
    QFETCH(QByteArray, mode);
    qputenv("VDI_STANDIN_MODE", mode);
    harness.scriptMachine(QStringLiteral("101"), rdpA, commandA);

    ConnectWindow w;
    QVERIFY(w.open(harness, QStringLiteral("101")));
    harness.clickConnect(w.window, QStringLiteral("101"));
    QVERIFY(harness.waitForRecords(1));
    const qint64 pid = harness.records().constFirst().value("pid").toInteger();
    QVERIFY(harness.processAlive(pid));

    // The next authenticated reply says the session is gone.
    harness.server.script("GET", "/api/v1/vm/101/rdp", vdimock::Script{401, R"({"code":401})"});

    // The window stops for the client's end, but never longer than 3 s.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    // restart() returns the time since the previous tick. While the window blocks no tick arrives,
    // so the first one afterwards measures the whole pause: a stop of 2600 ms gives a gap of about
    // 2600, within the limit below.
    connect(&ticker, &QTimer::timeout, &ticker, [&] { longestGap = qMax(longestGap, sinceTick.restart()); });
    // Started before the ticker, because restart() needs a timer that is already running.
    sinceTick.start();
    ticker.start(20);
    harness.clickConnect(w.window, QStringLiteral("101"));

    QTRY_COMPARE(harness.currentPage(w.window), 0);
    // Lets the 20 ms ticker fire again after the stop, so that the pause is in longestGap before
    // it is checked.
    QTest::qWait(100);
    QVERIFY2(longestGap <= 3250, QByteArray::number(longestGap));
    QVERIFY(!harness.processAlive(pid));
    auto *process = w.window.findChild<QProcess *>(QStringLiteral("rdpProcess"));
    QVERIFY(process);
    // After an expired session the process object stays with the window and is only stopped,
    // unlike a replacement, where the old object disappears.
    QCOMPARE(process->state(), QProcess::NotRunning);
    QCOMPARE(w.boxes.count(), 0);
    verifyLogClean(w.log);
}

void TestLaunch::destructionStopsTheClient()
{
    qputenv("VDI_STANDIN_MODE", "stay");
    harness.scriptMachine(QStringLiteral("101"), rdpA, commandA);

    LogCapture log;
    // Held by pointer so that the window can be destroyed in the middle of the test, while the
    // log, declared before it, keeps recording.
    auto window = std::make_unique<LoginWindow>();
    window->show();
    QVERIFY(harness.logInAndShowMachine(*window, QStringLiteral("101")));
    harness.clickConnect(*window, QStringLiteral("101"));
    QVERIFY(harness.waitForRecords(1));
    const qint64 pid = harness.records().constFirst().value("pid").toInteger();
    QVERIFY(harness.processAlive(pid));

    window.reset();
    // There is no polling here on purpose: the client must be dead when the destructor returns, so
    // the destructor itself has to wait for it.
    QVERIFY(!harness.processAlive(pid));
    verifyLogClean(log);
}

void TestLaunch::crashingClientOnlyLogs()
{
    qputenv("VDI_STANDIN_MODE", "crash");
    harness.scriptMachine(QStringLiteral("101"), rdpA, commandA);

    ConnectWindow w;
    QVERIFY(w.open(harness, QStringLiteral("101")));
    harness.clickConnect(w.window, QStringLiteral("101"));
    QVERIFY(harness.waitForRecords(1));
    // QProcess reports a crash twice, through errorOccurred and through finished, and the window
    // logs a line for each.
    QTRY_VERIFY(w.log.contains(QStringLiteral("onRdpProcessErrorOccurred: error = QProcess::Crashed")));
    QTRY_VERIFY(w.log.contains(QStringLiteral("onRdpProcessFinished: exitStatus = QProcess::CrashExit")));
    QTest::qWait(100);
    QCOMPARE(w.boxes.count(), 0);
    QCOMPARE(harness.currentPage(w.window), 1);
    QVERIFY(w.window.findChild<QProcess *>(QStringLiteral("rdpProcess")));
    verifyLogClean(w.log);
}

void TestLaunch::argumentsAndPathBeyondTheCodePage()
{
    // An argument and an RDP file path with characters outside any one code
    // page (the folder is named after the application) reach the client
    // whole: it gets the argument as sent and opens the file.
    const QString name = QCoreApplication::applicationName();
    // The application name is part of the data location, so this moves rdpFilePath() at once and
    // has to come before the window is created.
    QCoreApplication::setApplicationName(name + QStringLiteral("-B\u00fcro-\u6771\u4eac"));
    // The folder is removed while the changed name is still set; restoring the name first would
    // delete the usual folder instead. The guard also runs when a check returns early, and since
    // the window is declared after it, the window is gone by then.
    const auto restore = qScopeGuard([name] {
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
        QCoreApplication::setApplicationName(name);
    });
    const QString title = QStringLiteral("/title:\u00c9t\u00e9-\u65e5\u672c-\u0416");
    harness.scriptMachine(QStringLiteral("101"), rdpA,
                          QStringLiteral("vorel-client ") + title + QStringLiteral(" template.rdp"));

    LoginWindow window;
    window.show();
    QVERIFY(harness.logInAndShowMachine(window, QStringLiteral("101")));
    harness.clickConnect(window, QStringLiteral("101"));
    QVERIFY(harness.waitForRecords(1));
    const QJsonObject run = harness.records().constFirst();
    // Makes sure the path really carries the unusual characters; otherwise the checks after it
    // would pass on an ordinary path.
    QVERIFY2(rdpFilePath().contains(QStringLiteral("\u6771\u4eac")), qPrintable(rdpFilePath()));
    QCOMPARE(run.value("arguments").toVariant().toStringList(), (QStringList{title, rdpFilePath()}));
    // The path the client reports and the content it read are checked separately: the first shows
    // the name arrived whole, the second that the file could be opened under it.
    QCOMPARE(QDir::fromNativeSeparators(run.value("rdpFile").toString()), rdpFilePath());
    QCOMPARE(run.value("rdpContent").toString().toUtf8(), rdpA);
#ifdef Q_OS_WIN
    QCOMPARE(QDir::fromNativeSeparators(run.value("program").toString()),
             binDir() + QStringLiteral("/vorel-client.exe"));
#endif
}

// The class with Q_OBJECT lives in a .cpp file, so its generated moc code has to be included after
// the class, at the end of this same file.
QTEST_MAIN(TestLaunch)
#include "tst_launch.moc"
