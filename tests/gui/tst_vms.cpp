/*
 * Each test logs a real LoginWindow in against a mock server and then compares two sides of the
 * exchange: the requests the server recorded and the widgets the window shows. Replies are
 * scripted for a method and path before the request they are meant for; without a script the mock
 * server answers from its own machines. Much of the timing rests on one chain: the list reply
 * builds the cards, the cards bring currentstatus queries, and an accepted status brings a
 * hasmilestone query. Widgets are looked up by object names that end in the machine id, so a
 * pointer taken before a refresh may be dead after it. What has to happen is polled for, while
 * what must not happen is checked after a fixed wait.
 */
#include "app/loginwindow.h"
#include "logcapture.h"
#include "loginflow.h"
#include "mockfixture.h"
#include "testenv.h"
#include "vms/statusdisplay.h"
#include "widgetlookup.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

// The machine list page against the mock server: the list, the cards, the
// power operations, and the status and restore-point queries.
class TestVms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void threeMachinesGiveThreeCards();
    // Qt Test calls a slot ending in _data before the slot of the same name and then runs that
    // slot once per row added, with init() before each row.
    void statusReply_data();
    void statusReply();
    void listReply_data();
    void listReply();
    void failedRefreshThenSuccess();
    void duplicateVmid();
    void restorePointShownAndHidden_data();
    void restorePointShownAndHidden();
    void powerReplies_data();
    void powerReplies();
    void start_data();
    void start();
    void startNotAnswered();
    void expiry_data();
    void expiry();
    void repliesAfterRefreshChangeNothing();
    void overlappingListRequests();
    void userNameIsOnePathSegment_data();
    void userNameIsOnePathSegment();
    void dotUserNameIsNotSent();
};

namespace {

// The list of demo, the default user of Session::logIn; a test with another user has another list
// path, so a script set here would not reach it.
const QString demoListPath = QStringLiteral("/api/v1/users/demo/vms");

QString vmPath(const QString &id, const char *what)
{
    // vmPath("101", "currentstatus") gives "/api/v1/vm/101/currentstatus". The id goes in as it
    // is, without percent-encoding, which suits the numeric ids used here.
    return QStringLiteral("/api/v1/vm/") + id + QLatin1Char('/') + QLatin1String(what);
}

// A list reply naming demo machines, so their status and restore-point
// queries get the mock server's own answers.
vdimock::Script listOf(const QList<int> &ids)
{
    QByteArray data;
    for (int id : ids) {
        // The comma goes in front of each record but the first, so listOf({101, 102}) gives two
        // records with one comma between them, and an empty list gives the valid "data":[].
        if (!data.isEmpty())
            data += ',';
        data += "{\"vmid\":" + QByteArray::number(id) + ",\"vm_name\":\"Machine " + QByteArray::number(id) + "\"}";
    }
    return vdimock::Script{200, "{\"code\":0,\"data\":[" + data.toStdString() + "]}"};
}

QList<QFrame *> cards(LoginWindow &window)
{
    return cardsInOrder(window);
}

QStringList cardIds(LoginWindow &window)
{
    QStringList ids;
    // The id is what follows "vmCard_" in the object name: "vmCard_101" gives "101". Order and
    // duplicates are kept, so comparing with a list of ids also checks the number of cards and
    // their sequence.
    for (QFrame *card : cards(window))
        ids.append(card->objectName().mid(int(qstrlen("vmCard_"))));
    return ids;
}

template <typename T> T *cardChild(LoginWindow &window, const char *prefix, const QString &id)
{
    // Searches the whole window and gives null when no such widget exists. With two cards of the
    // same id it returns just one of the matches, which is why duplicateVmid searches inside each
    // card instead.
    return window.findChild<T *>(QLatin1String(prefix) + id);
}

QLabel *badge(LoginWindow &window, const QString &id)
{
    return cardChild<QLabel>(window, "vmStatusLabel_", id);
}

// The badge text, empty while the card is not there.
QString badgeTextOf(LoginWindow &window, const QString &id)
{
    QLabel *label = badge(window, id);
    // The null check lets QTRY_COMPARE poll this from the moment of login, before the list reply
    // has built any card.
    return label ? label->text() : QString();
}

QPushButton *button(LoginWindow &window, const char *prefix, const QString &id)
{
    return cardChild<QPushButton>(window, prefix, id);
}

// The paths of the requests that arrived, sorted: requests sent in order
// travel over several connections and may arrive in another order.
QStringList paths(const MockFixture &fixture, const QString &method, const QString &suffix)
{
    QStringList result;
    for (const vdimock::Request &request : fixture.requests(method, QStringLiteral("/api/v1/"))) {
        const QString path = QString::fromStdString(request.path);
        // The suffix picks one kind of query across all machines: "/currentstatus" matches the
        // paths of 31, 32 and 33 alike. Repeated requests stay in the result, so its size is a
        // count of requests and not of machines.
        if (path.endsWith(suffix))
            result.append(path);
    }
    result.sort();
    return result;
}

// The look a badge shows: "new" on a new card, else the key of the status
// it shows. What each look looks like is tested in tst_cardlook.
QString newBadge()
{
    return QStringLiteral("new");
}

QString badgeLook(QLabel *badge)
{
    // The look is read from the dynamic property "vmBadge". It tells apart two badges that both
    // read "Unknown": one on a new card and one whose status reply named no known state.
    return badge ? badge->property("vmBadge").toString() : QString();
}

// True when a debug line begins with the text (after the category that the
// capture puts in front).
bool logged(const LogCapture &log, const QString &start)
{
    for (const QString &line : log.lines()) {
        // Cuts at the first ": " only, since the messages contain the same separator: "category:
        // onVmStopReply: json = ..." becomes "onVmStopReply: json = ...", which is then compared
        // from its start.
        if (line.mid(line.indexOf(QLatin1String(": ")) + 2).startsWith(start))
            return true;
    }
    return false;
}

QLabel *statusLabel(LoginWindow &window)
{
    return window.findChild<QLabel *>(QStringLiteral("vmListStatusLabel"));
}

} // namespace

// One client window, logged in as demo against a fresh mock server.
struct Session {
    // Declared before the window, so it is destroyed after it: the server is still there while the
    // window and its open requests are torn down.
    MockFixture fixture;
    LoginWindow window;

    bool logIn(const QString &user = QStringLiteral("demo"), const QString &password = QStringLiteral("demo-password"))
    {
        // Scripts for the list, the status and the restore point have to be set before this call,
        // because the login itself sets off those queries. A server that did not start gives false
        // here, so the test fails at its QVERIFY and not in a later timeout.
        if (!fixture.isRunning())
            return false;
        window.show();
        return LoginFlow::logIn(window, fixture.address(), user, password);
    }
};

void TestVms::initTestCase()
{
    // Qt Test runs this once, ahead of the first init(), so the test locations are chosen before
    // the store is reset for the first time.
    TestEnv::enableTestLocations();
}

void TestVms::init()
{
    // Runs before each test function and each data row, so what one login leaves in the store does
    // not reach the next.
    TestEnv::resetStore();
}

void TestVms::threeMachinesGiveThreeCards()
{
    Session s;
    s.fixture.server().addUser("trio", "trio-password");
    // The fourth value is the restore point: 31 has one, 32 and 33 have none, which decides the
    // Restore buttons checked at the end.
    s.fixture.server().addMachine("trio", {31, "Alpha", "running", true, {}, {}, {}});
    s.fixture.server().addMachine("trio", {32, "Beta", "stopped", false, {}, {}, {}});
    s.fixture.server().addMachine("trio", {33, "Gamma", "paused", false, {}, {}, {}});
    QVERIFY(s.logIn(QStringLiteral("trio"), QStringLiteral("trio-password")));

    QTRY_COMPARE(cardIds(s.window), QStringList({"31", "32", "33"}));
    // The expected paths are already in the sorted order that paths() returns. The check is polled
    // because the cards can be there before their queries have reached the server.
    QTRY_COMPARE(
        paths(s.fixture, "GET", "/currentstatus"),
        QStringList({vmPath("31", "currentstatus"), vmPath("32", "currentstatus"), vmPath("33", "currentstatus")}));

    const QList<vdimock::Request> lists = s.fixture.requests("GET", "/api/v1/users/");
    // Exactly one list request: entering the page must not fetch the list twice.
    QCOMPARE(lists.size(), 1);
    QCOMPARE(QString::fromStdString(lists.first().target), QStringLiteral("/api/v1/users/trio/vms"));
    QCOMPARE(MockFixture::header(lists.first(), "authorization"),
             QStringLiteral("Bearer ") + QString::fromStdString(s.fixture.server().lastToken()));
    QVERIFY(MockFixture::header(lists.first(), "content-type").isEmpty());

    // Each card: name, badge, five buttons with Restore hidden until the
    // server reports a restore point.
    const QStringList names = {"Alpha", "Beta", "Gamma"};
    const QList<QFrame *> built = cards(s.window);
    for (int i = 0; i < built.size(); ++i) {
        const QString id = cardIds(s.window).at(i);
        QLabel *name = cardChild<QLabel>(s.window, "vmNameLabel_", id);
        QCOMPARE(name->text(), names.at(i));
        const struct {
            const char *prefix;
            const char *text;
        } expected[] = {{"vmStartButton_", "Start"},
                        {"vmStopButton_", "Shutdown"},
                        {"vmRestartButton_", "Restart"},
                        {"vmRestoreButton_", "Restore"},
                        {"vmConnectButton_", "Connect"}};
        for (const auto &e : expected) {
            QPushButton *b = button(s.window, e.prefix, id);
            QVERIFY2(b, e.prefix);
            QCOMPARE(b->text(), QLatin1String(e.text));
            // Enabled and hidden are separate states in Qt, so this holds for Restore too, even
            // while the button is not shown.
            QVERIFY(b->isEnabled());
        }
    }

    QTRY_COMPARE(badgeTextOf(s.window, "31"), QStringLiteral("Running"));
    QTRY_COMPARE(badgeTextOf(s.window, "32"), QStringLiteral("Stopped"));
    QTRY_COMPARE(badgeTextOf(s.window, "33"), QStringLiteral("Paused"));
    QCOMPARE(badgeLook(badge(s.window, "31")), QStringLiteral("status_running"));
    QCOMPARE(badgeLook(badge(s.window, "32")), QStringLiteral("status_stopped"));
    QCOMPARE(badgeLook(badge(s.window, "33")), QStringLiteral("status_paused"));

    // The three restore-point queries must have been sent before a button that is still hidden
    // says anything about their answers.
    QTRY_COMPARE(paths(s.fixture, "GET", "/hasmilestone").size(), 3);
    QTRY_VERIFY(!button(s.window, "vmRestoreButton_", "31")->isHidden());
    // That a button stays hidden cannot be polled for, as it is hidden from the start. The wait
    // gives the answers for 32 and 33 time to arrive and show it wrongly.
    QTest::qWait(200);
    QVERIFY(button(s.window, "vmRestoreButton_", "32")->isHidden());
    QVERIFY(button(s.window, "vmRestoreButton_", "33")->isHidden());
}

void TestVms::statusReply_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("look");
    QTest::addColumn<bool>("restorePointAsked");

    // The rows fall into two groups. An HTTP 200 reply with code 0 is accepted: the badge takes a
    // status look and the restore point is asked for, even if the status is not recognised. Any
    // other reply leaves the card as new and asks for nothing. The text is "Unknown" in both
    // groups, so the look column carries the difference.
    const QString unknownUpdated = QStringLiteral("status_unknown");
    QTest::newRow("running") << 200 << QByteArray(R"({"code":0,"data":{"status":"running"}})") << "Running"
                             << QStringLiteral("status_running") << true;
    QTest::newRow("stopped") << 200 << QByteArray(R"({"code":0,"data":{"status":"stopped"}})") << "Stopped"
                             << QStringLiteral("status_stopped") << true;
    QTest::newRow("paused") << 200 << QByteArray(R"({"code":0,"data":{"status":"paused"}})") << "Paused"
                            << QStringLiteral("status_paused") << true;
    // States are matched with regard to case: "Running" is not "running" and shows as unknown, but
    // the reply still counts as accepted.
    QTest::newRow("capital R") << 200 << QByteArray(R"({"code":0,"data":{"status":"Running"}})") << "Unknown"
                               << unknownUpdated << true;
    QTest::newRow("capitals") << 200 << QByteArray(R"({"code":0,"data":{"status":"STOPPED"}})") << "Unknown"
                              << unknownUpdated << true;
    QTest::newRow("empty status") << 200 << QByteArray(R"({"code":0,"data":{"status":""}})") << "Unknown"
                                  << unknownUpdated << true;
    QTest::newRow("no status") << 200 << QByteArray(R"({"code":0,"data":{}})") << "Unknown" << unknownUpdated << true;
    QTest::newRow("data not an object") << 200 << QByteArray(R"({"code":0,"data":"running"})") << "Unknown"
                                        << unknownUpdated << true;
    QTest::newRow("code 1") << 200 << QByteArray(R"({"code":1,"data":{"status":"running"}})") << "Unknown" << newBadge()
                            << false;
    QTest::newRow("no code") << 200 << QByteArray(R"({"data":{"status":"running"}})") << "Unknown" << newBadge()
                             << false;
    QTest::newRow("not an object") << 200 << QByteArray("[]") << "Unknown" << newBadge() << false;
    // The body alone would be accepted, so this row shows that the HTTP status counts before the
    // content does.
    QTest::newRow("HTTP 500") << 500 << QByteArray(R"({"code":0,"data":{"status":"running"}})") << "Unknown"
                              << newBadge() << false;
}

void TestVms::statusReply()
{
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QFETCH(QString, look);
    QFETCH(bool, restorePointAsked);

    Session s;
    s.fixture.script("GET", demoListPath, listOf({101}));
    s.fixture.script("GET", vmPath("101", "currentstatus"), vdimock::Script{httpStatus, body.toStdString()});
    QVERIFY(s.logIn());
    QVERIFY(s.fixture.waitForRequests("GET", vmPath("101", "currentstatus")));

    if (restorePointAsked) {
        // The look is polled before the text is compared below. A new card already reads
        // "Unknown", so polling the text could pass before the reply has been handled.
        QTRY_COMPARE(badgeLook(badge(s.window, "101")), look);
        QVERIFY(s.fixture.waitForRequests("GET", vmPath("101", "hasmilestone")));
    } else {
        // A rejected reply leaves no visible trace to poll for. The wait lets a wrong badge change
        // or a wrong restore-point query show itself before the checks.
        QTest::qWait(400);
        QCOMPARE(badgeLook(badge(s.window, "101")), look);
        QCOMPARE(s.fixture.count("GET", vmPath("101", "hasmilestone")), 0);
        QVERIFY(button(s.window, "vmRestoreButton_", "101")->isHidden());
    }
    QCOMPARE(badgeTextOf(s.window, "101"), text);
}

void TestVms::listReply_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("ids");

    // The messages separate two kinds of failure. A reply that arrived with HTTP 200 but is no
    // JSON object with code 0 gives the server error; an HTTP error or a lost connection gives the
    // network error. In both cases the old cards stay.
    const QString serverError = QStringLiteral("Server error");
    const QString networkError = QStringLiteral("Network error, please check server address");
    const QStringList old = {"101", "102"};

    QTest::newRow("code 0, empty data") << 200 << QByteArray(R"({"code":0,"data":[]})") << false << QString()
                                        << QStringList();
    QTest::newRow("code 0, no data") << 200 << QByteArray(R"({"code":0})") << false << QString() << QStringList();
    QTest::newRow("code 0, data not an array")
        << 200 << QByteArray(R"({"code":0,"data":{"vmid":103}})") << false << QString() << QStringList();
    // A record without a vmid is not skipped: it gets a card with id 0, and its status is asked
    // for under that id.
    QTest::newRow("record without vmid") << 200 << QByteArray(R"({"code":0,"data":[{"vm_name":"Nameless"}]})") << false
                                         << QString() << QStringList({"0"});
    // The number 7 is treated like a record without fields and also becomes card 0, while the
    // valid record after it is still read.
    QTest::newRow("element not an object") << 200 << QByteArray(R"({"code":0,"data":[7,{"vmid":104}]})") << false
                                           << QString() << QStringList({"0", "104"});
    QTest::newRow("no code") << 200 << QByteArray(R"({"data":[{"vmid":103}]})") << false << serverError << old;
    QTest::newRow("code 1") << 200 << QByteArray(R"({"code":1,"message":"no"})") << false << serverError << old;
    QTest::newRow("not an object") << 200 << QByteArray("[]") << false << serverError << old;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << serverError << old;
    QTest::newRow("HTTP 500") << 500 << QByteArray(R"({"code":0,"data":[]})") << false << networkError << old;
    QTest::newRow("dropped connection") << 200 << QByteArray(R"({"code":0,"data":[]})") << true << networkError << old;
}

void TestVms::listReply()
{
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(bool, dropped);
    QFETCH(QString, message);
    QFETCH(QStringList, ids);

    Session s;
    s.fixture.script("GET", demoListPath, listOf({101, 102}));
    QVERIFY(s.logIn());
    QTRY_COMPARE(cardIds(s.window), QStringList({"101", "102"}));
    // A QPointer turns null when the card is deleted. It tells an old card that was kept from a
    // new one with the same id, which comparing ids cannot do.
    const QPointer<QFrame> firstOldCard = cards(s.window).first();
    // The two query chains of the first list must be through before the request log is cleared
    // below. A straggler would otherwise be counted as a request caused by the refresh.
    QTRY_COMPARE(paths(s.fixture, "GET", "/hasmilestone").size(), 2);
    QTest::qWait(100);

    vdimock::Script script{httpStatus, body.toStdString()};
    script.dropConnection = dropped;
    s.fixture.script("GET", demoListPath, script);
    // From here on the log holds what the refresh brings about, so the checks below can compare it
    // exactly, down to no status query at all.
    s.fixture.server().clearRequests();
    QTest::mouseClick(s.window.findChild<QPushButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);

    QLabel *label = statusLabel(s.window);
    if (message.isEmpty()) {
        QTRY_COMPARE(cardIds(s.window), ids);
        QStringList expected;
        for (const QString &id : ids)
            expected.append(vmPath(id, "currentstatus"));
        // paths() sorts as text, so the expected list needs the same order. For a reply without
        // machines both lists are empty.
        expected.sort();
        QTRY_COMPARE(paths(s.fixture, "GET", "/currentstatus"), expected);
        // Polled, because an old card may be deleted a little later than the new ones appear.
        QTRY_VERIFY(firstOldCard.isNull());
        QVERIFY(label->isHidden());
    } else {
        // The message becoming visible marks the point at which the failed reply has been handled.
        // Before that, the old ids would match no matter what the reply does.
        QTRY_VERIFY(!label->isHidden());
        QCOMPARE(label->text(), message);
        QCOMPARE(cardIds(s.window), ids);
        // Time for a wrong rebuild to show: it would delete the first old card or send new status
        // queries.
        QTest::qWait(100);
        QVERIFY(!firstOldCard.isNull());
        QCOMPARE(paths(s.fixture, "GET", "/currentstatus"), QStringList());
    }
}

void TestVms::failedRefreshThenSuccess()
{
    Session s;
    QVERIFY(s.logIn());
    // Without a script the mock server lists its own four machines for demo, 101 to 104.
    QTRY_COMPARE(cardIds(s.window).size(), 4);

    s.fixture.script("GET", demoListPath, vdimock::Script{502, "{}"});
    QTest::mouseClick(s.window.findChild<QPushButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QLabel *label = statusLabel(s.window);
    QTRY_VERIFY(!label->isHidden());
    QCOMPARE(label->text(), QStringLiteral("Network error, please check server address"));
    QCOMPARE(cardIds(s.window), QStringList({"101", "102", "103", "104"}));

    // A later success rebuilds the cards and leaves the message as it was.
    s.fixture.server().clearScripts();
    s.fixture.script("GET", demoListPath, listOf({103}));
    QTest::mouseClick(s.window.findChild<QPushButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    // The ids change from four to one, so this match proves that the second refresh was handled
    // before the label is looked at.
    QTRY_COMPARE(cardIds(s.window), QStringList({"103"}));
    QVERIFY(!label->isHidden());
    QCOMPARE(label->text(), QStringLiteral("Network error, please check server address"));
}

void TestVms::duplicateVmid()
{
    Session s;
    s.fixture.script(
        "GET", demoListPath,
        vdimock::Script{200, R"({"code":0,"data":[{"vmid":103,"vm_name":"First"},{"vmid":103,"vm_name":"Second"}]})"});
    QVERIFY(s.logIn());
    QTRY_COMPARE(cardIds(s.window), QStringList({"103", "103"}));
    // Queries are sent per card and not per id, so machine 103 is asked about twice.
    QTRY_COMPARE(paths(s.fixture, "GET", "/currentstatus").size(), 2);
    QTRY_COMPARE(paths(s.fixture, "GET", "/hasmilestone").size(), 2);

    // The tables hold the later card's widgets: only it hears its status.
    const QList<QFrame *> built = cards(s.window);
    // Searched from each card and not from the window, since both cards hold children with the
    // same object names.
    QLabel *first = built.at(0)->findChild<QLabel *>(QStringLiteral("vmStatusLabel_103"));
    QLabel *second = built.at(1)->findChild<QLabel *>(QStringLiteral("vmStatusLabel_103"));
    // The second card is waited for first. Only once it has its status does an unchanged first
    // card mean that the reply passed it by.
    QTRY_COMPARE(second->text(), QStringLiteral("Paused"));
    QTRY_VERIFY(!built.at(1)->findChild<QPushButton *>(QStringLiteral("vmRestoreButton_103"))->isHidden());
    QCOMPARE(first->text(), QStringLiteral("Unknown"));
    QCOMPARE(badgeLook(first), newBadge());
    QVERIFY(built.at(0)->findChild<QPushButton *>(QStringLiteral("vmRestoreButton_103"))->isHidden());

    // Both cards' buttons act on machine 103.
    QTest::mouseClick(built.at(0)->findChild<QPushButton *>(QStringLiteral("vmRestartButton_103")), Qt::LeftButton);
    // The click was made on the first card, the one that hears no status, so its buttons must work
    // without the tables.
    QVERIFY(s.fixture.waitForRequests("POST", vmPath("103", "restart")));
}

void TestVms::restorePointShownAndHidden_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body"); // empty: the server's own answer
    QTest::addColumn<bool>("hasRestorePoint");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("still there") << 200 << QByteArray() << true << true << "onVmSnapshotReply: json =";
    QTest::newRow("code 1") << 200 << QByteArray() << false << false << "onVmSnapshotReply: json =";
    // The server still has the restore point in this row, yet the button must go: a query that
    // fails counts as no restore point.
    QTest::newRow("network error") << 503 << QByteArray(R"({"code":0})") << true << false
                                   << "onVmSnapshotReply: error =";
    QTest::newRow("not JSON") << 200 << QByteArray("yes") << true << false
                              << "onVmSnapshotReply: invalid JSON response";
}

void TestVms::restorePointShownAndHidden()
{
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(bool, hasRestorePoint);
    QFETCH(bool, shown);
    QFETCH(QString, logLine);

    Session s;
    s.fixture.script("GET", demoListPath, listOf({101}));
    QVERIFY(s.logIn());
    QPushButton *restore = nullptr;
    // The lookup is part of the polled condition because the card may not exist yet. Each try
    // assigns the pointer anew, and the null check comes before its use.
    QTRY_VERIFY((restore = button(s.window, "vmRestoreButton_", "101")) && !restore->isHidden());

    // A successful Shutdown sets the badge and asks for the restore point
    // again; its answer decides the Restore button anew.
    s.fixture.server().setRestorePoint(101, hasRestorePoint);
    if (!body.isEmpty())
        s.fixture.script("GET", vmPath("101", "hasmilestone"), vdimock::Script{httpStatus, body.toStdString()});
    // Created after the first restore-point answer has shown the button, since that answer can log
    // the same text the test is about to look for.
    LogCapture log;
    QTest::mouseClick(button(s.window, "vmStopButton_", "101"), Qt::LeftButton);
    QTRY_COMPARE(badgeTextOf(s.window, "101"), QStringLiteral("Stopped"));
    QCOMPARE(badgeLook(badge(s.window, "101")), QStringLiteral("status_stopped"));
    // Two queries: one after the login's status reply and one after the Shutdown.
    QVERIFY(s.fixture.waitForRequests("GET", vmPath("101", "hasmilestone"), 2));
    // The log line is the sign that the second answer was handled. In the row "still there" the
    // button does not change, so there would be nothing else to wait for.
    QTRY_VERIFY2(logged(log, logLine), qPrintable(logLine));
    QCOMPARE(restore->isHidden(), !shown);
}

void TestVms::powerReplies_data()
{
    QTest::addColumn<QString>("buttonPrefix");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body"); // empty: the server's own answer
    QTest::addColumn<QString>("badgeText");
    QTest::addColumn<QStringList>("logLines");

    // The machine starts as paused, so a changed badge stands out. Shutdown and restore turn it to
    // stopped on code 0; a successful restart and all the failures leave it alone and can be told
    // by their log lines alone.
    const QString paused = QStringLiteral("Paused");
    const QString stopped = QStringLiteral("Stopped");
    QTest::newRow("shutdown succeeds") << "vmStopButton_"
                                       << "shutdown" << 200 << QByteArray() << stopped
                                       << QStringList({"onVmStopReply: responseData =", "onVmStopReply: json ="});
    QTest::newRow("shutdown code 1") << "vmStopButton_"
                                     << "shutdown" << 200 << QByteArray(R"({"code":1})") << paused
                                     << QStringList({"onVmStopReply: json ="});
    QTest::newRow("shutdown HTTP 500") << "vmStopButton_"
                                       << "shutdown" << 500 << QByteArray(R"({"code":0})") << paused
                                       << QStringList({"onVmStopReply: error ="});
    QTest::newRow("shutdown not JSON") << "vmStopButton_"
                                       << "shutdown" << 200 << QByteArray("ok") << paused
                                       << QStringList({"onVmStopReply: responseData =",
                                                       "onVmStopReply: invalid JSON response"});
    QTest::newRow("restart succeeds") << "vmRestartButton_"
                                      << "restart" << 200 << QByteArray() << paused
                                      << QStringList(
                                             {"onQVmRestartReply: json =", "onQVmRestartReply: restart success"});
    QTest::newRow("restart code 1") << "vmRestartButton_"
                                    << "restart" << 200 << QByteArray(R"({"code":1})") << paused
                                    << QStringList({"onQVmRestartReply: restart failed"});
    QTest::newRow("restart HTTP 500") << "vmRestartButton_"
                                      << "restart" << 500 << QByteArray(R"({"code":0})") << paused
                                      << QStringList({"onQVmRestartReply: error ="});
    QTest::newRow("restore succeeds") << "vmRestoreButton_"
                                      << "rollback" << 200 << QByteArray() << stopped
                                      << QStringList({"onVmRestoreReply: json ="});
    QTest::newRow("restore code 1") << "vmRestoreButton_"
                                    << "rollback" << 200 << QByteArray(R"({"code":1})") << paused
                                    << QStringList({"onVmRestoreReply: json ="});
    // "[1]" is well-formed JSON, but an array: a reply that is not an object is logged as invalid
    // too.
    QTest::newRow("restore not JSON") << "vmRestoreButton_"
                                      << "rollback" << 200 << QByteArray("[1]") << paused
                                      << QStringList({"onVmRestoreReply: invalid JSON response"});
}

void TestVms::powerReplies()
{
    QFETCH(QString, buttonPrefix);
    QFETCH(QString, operation);
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(QString, badgeText);
    QFETCH(QStringList, logLines);

    // Machine 103 is paused and has a restore point.
    Session s;
    s.fixture.script("GET", demoListPath, listOf({103}));
    QVERIFY(s.logIn());
    QTRY_COMPARE(badgeTextOf(s.window, "103"), QStringLiteral("Paused"));
    QTRY_VERIFY(!button(s.window, "vmRestoreButton_", "103")->isHidden());
    // Fixes the starting count at one, so that a second query further down can only stem from the
    // operation.
    QTRY_COMPARE(s.fixture.count("GET", vmPath("103", "hasmilestone")), 1);

    // The temporary byte array lives until the end of the full expression, so the pointer from
    // constData() is valid for the whole call.
    const QString path = vmPath("103", operation.toLatin1().constData());
    if (!body.isEmpty())
        s.fixture.script("POST", path, vdimock::Script{httpStatus, body.toStdString()});
    LogCapture log;
    QTest::mouseClick(button(s.window, buttonPrefix.toLatin1().constData(), "103"), Qt::LeftButton);
    QVERIFY(s.fixture.waitForRequests("POST", path));

    const vdimock::Request sent = s.fixture.requests("POST", path).first();
    QCOMPARE(MockFixture::header(sent, "content-type"), QStringLiteral("application/json"));
    QVERIFY(MockFixture::header(sent, "authorization").startsWith("Bearer "));
    // These operations announce application/json although they send no body, while start() expects
    // a request without a content type.
    QVERIFY(sent.body.empty());

    // Waiting for the log lines comes before the badge check: where the badge should stay
    // "Paused", it would match before the reply was handled.
    for (const QString &line : logLines)
        QTRY_VERIFY2(logged(log, line), qPrintable(line));
    QTRY_COMPARE(badgeTextOf(s.window, "103"), badgeText);
    // A status set by an operation asks for the restore point again.
    const int expectedQueries = badgeText == QLatin1String("Stopped") ? 2 : 1;
    // A badge that turned to "Stopped" means two queries, the one after login and the one after
    // the operation; an unchanged badge means one.
    QTRY_COMPARE(s.fixture.count("GET", vmPath("103", "hasmilestone")), expectedQueries);
    QVERIFY(button(s.window, "vmStartButton_", "103")->isEnabled());
}

void TestVms::start_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body"); // empty: the server's own answer
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("succeeds") << 200 << QByteArray() << true;
    QTest::newRow("code 1") << 200 << QByteArray(R"({"code":1,"message":"busy"})") << false;
    // A reply without a code is a failure and not a default of 0.
    QTest::newRow("no code") << 200 << QByteArray(R"({"data":{}})") << false;
    QTest::newRow("not JSON") << 200 << QByteArray("started") << false;
    QTest::newRow("HTTP 500") << 500 << QByteArray(R"({"code":0})") << false;
}

void TestVms::start()
{
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(bool, succeeds);

    // Machine 102 is stopped and has no restore point.
    Session s;
    s.fixture.script("GET", demoListPath, listOf({102}));
    QVERIFY(s.logIn());
    QTRY_COMPARE(badgeTextOf(s.window, "102"), QStringLiteral("Stopped"));
    QTRY_COMPARE(s.fixture.count("GET", vmPath("102", "hasmilestone")), 1);

    if (!body.isEmpty())
        s.fixture.script("POST", vmPath("102", "start"), vdimock::Script{httpStatus, body.toStdString()});
    QPushButton *start = button(s.window, "vmStartButton_", "102");
    QTest::mouseClick(start, Qt::LeftButton);
    // Checked at once and not polled: Start is disabled by the click and not by the reply, which
    // keeps a second click from sending the request again.
    QVERIFY(!start->isEnabled());
    QVERIFY(s.fixture.waitForRequests("POST", vmPath("102", "start")));
    const vdimock::Request sent = s.fixture.requests("POST", vmPath("102", "start")).first();
    QVERIFY(MockFixture::header(sent, "content-type").isEmpty());
    QVERIFY(MockFixture::header(sent, "authorization").startsWith("Bearer "));

    if (succeeds) {
        QTRY_COMPARE(badgeTextOf(s.window, "102"), QStringLiteral("Running"));
        QCOMPARE(badgeLook(badge(s.window, "102")), QStringLiteral("status_running"));
        QVERIFY(s.fixture.waitForRequests("GET", vmPath("102", "hasmilestone"), 2));
        for (const char *prefix : {"vmStopButton_", "vmRestartButton_", "vmConnectButton_"})
            QVERIFY(button(s.window, prefix, "102")->isEnabled());
        // Success leaves Start disabled, as the machine is now running, while the other buttons
        // stay usable.
        QVERIFY(!start->isEnabled());

        // Shutdown shows "stopped" and leaves Start as it was.
        QTest::mouseClick(button(s.window, "vmStopButton_", "102"), Qt::LeftButton);
        QTRY_COMPARE(badgeTextOf(s.window, "102"), QStringLiteral("Stopped"));
        QVERIFY(!start->isEnabled());
    } else {
        // Every failure row gives the button back. The badge keeps the old state and the count
        // stays at one, since no new status was set.
        QTRY_VERIFY(start->isEnabled());
        QCOMPARE(badgeTextOf(s.window, "102"), QStringLiteral("Stopped"));
        QCOMPARE(s.fixture.count("GET", vmPath("102", "hasmilestone")), 1);
    }
}

void TestVms::startNotAnswered()
{
    Session s;
    s.fixture.script("GET", demoListPath, listOf({102}));
    QVERIFY(s.logIn());
    QTRY_COMPARE(badgeTextOf(s.window, "102"), QStringLiteral("Stopped"));

    vdimock::Script slow{200, R"({"code":0})"};
    // The reply is held back for 9 seconds, longer than the client waits, so Start can only be
    // freed by the client giving up.
    slow.delayMs = 9000;
    s.fixture.script("POST", vmPath("102", "start"), slow);
    QPushButton *start = button(s.window, "vmStartButton_", "102");
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(s.fixture.waitForRequests("POST", vmPath("102", "start")));

    // Brackets the time limit: Start is still disabled 4.5 seconds after the request was seen and
    // must be enabled within the next 2, well before the reply is due.
    QTest::qWait(4500);
    QVERIFY(!start->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 2000);
    QCOMPARE(badgeTextOf(s.window, "102"), QStringLiteral("Stopped"));
    QCOMPARE(s.fixture.count("GET", vmPath("102", "hasmilestone")), 1);
}

void TestVms::expiry_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("buttonPrefix"); // empty: the reply comes without a click

    QTest::newRow("list") << "GET" << demoListPath << QString();
    QTest::newRow("status") << "GET" << vmPath("101", "currentstatus") << QString();
    QTest::newRow("restore point") << "GET" << vmPath("101", "hasmilestone") << QString();
    QTest::newRow("start") << "POST" << vmPath("101", "start") << "vmStartButton_";
    QTest::newRow("shutdown") << "POST" << vmPath("101", "shutdown") << "vmStopButton_";
    QTest::newRow("restart") << "POST" << vmPath("101", "restart") << "vmRestartButton_";
    QTest::newRow("restore") << "POST" << vmPath("101", "rollback") << "vmRestoreButton_";
}

void TestVms::expiry()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, buttonPrefix);

    Session s;
    // Both the HTTP status and the code in the body say 401, so the rows do not tell which of the
    // two the client goes by.
    const vdimock::Script expired{401, R"({"code":401,"message":"expired"})"};
    // The list row scripts this same path with the expired reply below; the other rows need a list
    // with one card to get as far as their own request.
    if (path != demoListPath)
        s.fixture.script("GET", demoListPath, listOf({101}));
    if (buttonPrefix.isEmpty())
        s.fixture.script(method, path, expired);
    // The login succeeds; the expiry may follow at once.
    s.window.show();
    // The result is not checked, because the window may be back on the login page by the time the
    // call returns.
    LoginFlow::logIn(s.window, s.fixture.address());
    if (!buttonPrefix.isEmpty()) {
        QPushButton *restore = nullptr;
        // A visible Restore button means that list, status and restore point have all been
        // answered, so the click below causes the one request that expires. It also makes Restore
        // itself clickable for its row.
        QTRY_VERIFY((restore = button(s.window, "vmRestoreButton_", "101")) && !restore->isHidden());
        s.fixture.script(method, path, expired);
        QTest::mouseClick(button(s.window, buttonPrefix.toLatin1().constData(), "101"), Qt::LeftButton);
    }

    QVERIFY(s.fixture.waitForRequests(method, path));
    // Page 0 is the login page, so any of these requests can end the session and not just the
    // list.
    QTRY_COMPARE(LoginFlow::currentPage(s.window), 0);
    auto *errorLabel = s.window.findChild<QLabel *>(QStringLiteral("errorLabel"));
    QTRY_COMPARE(errorLabel->text(), QStringLiteral("Token expired, please login again"));
    QVERIFY(!errorLabel->isHidden());
    auto *loginButton = s.window.findChild<QPushButton *>(QStringLiteral("loginButton"));
    QVERIFY(loginButton->isEnabled());
    QCOMPARE(loginButton->text(), QStringLiteral("Login"));
}

void TestVms::repliesAfterRefreshChangeNothing()
{
    // The late replies come this long after their requests: the refresh
    // below must be over before the first of them, also on a loaded machine.
    constexpr int lateMs = 4000;
    Session s;
    s.fixture.script("GET", demoListPath, listOf({101, 102}));
    // Three replies are held back, one of each kind that could touch a removed card: the status of
    // 102, the restore point of 101 and the start of 101.
    vdimock::Script slowStatus{200, R"({"code":0,"data":{"status":"paused"}})"};
    slowStatus.delayMs = lateMs;
    s.fixture.script("GET", vmPath("102", "currentstatus"), slowStatus);
    vdimock::Script slowRestorePoint{200, R"({"code":0})"};
    slowRestorePoint.delayMs = lateMs;
    s.fixture.script("GET", vmPath("101", "hasmilestone"), slowRestorePoint);
    vdimock::Script slowStart{200, R"({"code":0})"};
    // Four seconds is still within the time the client waits for a start, as startNotAnswered
    // finds the button disabled after 4.5, so this reply does arrive and does not end in a
    // timeout.
    slowStart.delayMs = lateMs;
    s.fixture.script("POST", vmPath("101", "start"), slowStart);

    QVERIFY(s.logIn());
    QVERIFY(s.fixture.waitForRequests("GET", vmPath("102", "currentstatus")));
    QElapsedTimer sinceFirstLate;
    sinceFirstLate.start();
    QVERIFY(s.fixture.waitForRequests("GET", vmPath("101", "hasmilestone")));
    // Taken before the refresh, to prove further down that the widgets the late replies were meant
    // for are really gone.
    const QPointer<QPushButton> oldRestore = button(s.window, "vmRestoreButton_", "101");
    const QPointer<QLabel> oldBadge = badge(s.window, "102");
    QTest::mouseClick(button(s.window, "vmStartButton_", "101"), Qt::LeftButton);
    QVERIFY(s.fixture.waitForRequests("POST", vmPath("101", "start")));
    QElapsedTimer sinceLastLate;
    sinceLastLate.start();

    // The refreshed list no longer holds 101 and 102.
    s.fixture.script("GET", demoListPath, listOf({103}));
    QTest::mouseClick(s.window.findChild<QPushButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QTRY_COMPARE(cardIds(s.window), QStringList({"103"}));
    QTRY_VERIFY(oldRestore.isNull() && oldBadge.isNull());
    // (The test sees a request some time after the server took it, hence
    // the margin.)
    QVERIFY2(sinceFirstLate.elapsed() < lateMs - 500, QByteArray::number(sinceFirstLate.elapsed()));

    // Let the late replies arrive: none of them reaches a card, so none
    // asks for a restore point.
    QTest::qWait(int(qMax<qint64>(0, lateMs - sinceLastLate.elapsed())) + 1000);
    // Still the one query from before the refresh: a start reply that was applied would have set a
    // status and asked again. Likewise, a status applied to 102 would have made its count 1.
    QCOMPARE(s.fixture.count("GET", vmPath("101", "hasmilestone")), 1);
    QCOMPARE(s.fixture.count("GET", vmPath("102", "hasmilestone")), 0);
    QCOMPARE(badgeTextOf(s.window, "103"), QStringLiteral("Paused"));
    QVERIFY(statusLabel(s.window)->isHidden());
}

void TestVms::overlappingListRequests()
{
    Session s;
    // The first list answers late, after the second one is already in.
    vdimock::Script slowList = listOf({101, 102});
    slowList.delayMs = 800;
    // The delayed script serves one request, so the refresh gets the server's own list of four
    // machines at once.
    slowList.times = 1;
    s.fixture.script("GET", demoListPath, slowList);
    QVERIFY(s.logIn());
    // The first request must have taken the delayed script before the refresh is sent, or the two
    // replies could change places.
    QVERIFY(s.fixture.waitForRequests("GET", demoListPath));
    QTest::mouseClick(s.window.findChild<QPushButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);

    QTRY_COMPARE(cardIds(s.window), QStringList({"101", "102", "103", "104"}));
    // The list that arrives last wins, even though it was asked for first: the four cards give way
    // to two.
    QTRY_COMPARE(cardIds(s.window), QStringList({"101", "102"}));
    QVERIFY(statusLabel(s.window)->isHidden());
    // Four status queries for the first set of cards and two for the second.
    QTRY_COMPARE(paths(s.fixture, "GET", "/currentstatus").size(), 6);
    QTRY_COMPARE(badgeTextOf(s.window, "101"), QStringLiteral("Running"));
    QTRY_COMPARE(badgeTextOf(s.window, "102"), QStringLiteral("Stopped"));
}

void TestVms::userNameIsOnePathSegment_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("target");

    QTest::newRow("plain") << "alice"
                           << "/api/v1/users/alice/vms";
    // Unescaped, the slash would split the name into two segments and the question mark would
    // start the query; they travel as %2F and %3F.
    QTest::newRow("slash and question mark") << "team/a?b"
                                             << "/api/v1/users/team%2Fa%3Fb/vms";
    // The percent sign itself becomes %25, so "50%#x" turns into "50%25%23x" and is decoded back
    // to the same name.
    QTest::newRow("hash and percent") << "50%#x"
                                      << "/api/v1/users/50%25%23x/vms";
}

void TestVms::userNameIsOnePathSegment()
{
    QFETCH(QString, user);
    QFETCH(QString, target);

    Session s;
    s.fixture.server().addUser(user.toStdString(), "user-password");
    s.fixture.server().addMachine(user.toStdString(), {501, "Named", "running", false, {}, {}, {}});
    QVERIFY(s.logIn(user, QStringLiteral("user-password")));

    QVERIFY(s.fixture.waitForRequests("GET", "/api/v1/users/*"));
    const QList<vdimock::Request> lists = s.fixture.requests("GET", "/api/v1/users/");
    QCOMPARE(lists.size(), 1);
    // The target is compared because it holds the request as sent, with its escapes.
    QCOMPARE(QString::fromStdString(lists.first().target), target);
    // The server reads the name back as one segment and answers with the list.
    QTRY_COMPARE(cardIds(s.window), QStringList({"501"}));
}

void TestVms::dotUserNameIsNotSent()
{
    Session s;
    s.fixture.server().addUser("..", "user-password");
    // In a URL ".." is a dot segment: "/api/v1/users/../vms" would resolve to "/api/v1/vms",
    // another resource. Percent-encoding is no way out, as an encoded dot is equivalent to a plain
    // one. The login itself still succeeds with this name.
    QVERIFY(s.logIn(QStringLiteral(".."), QStringLiteral("user-password")));
    QTRY_COMPARE(statusLabel(s.window)->text(), QStringLiteral("Server error"));
    QVERIFY(!statusLabel(s.window)->isHidden());
    // The heartbeat shows that the session is alive and its requests reach the server, so the
    // missing list request below is the client's decision and not a lost connection.
    QVERIFY(s.fixture.waitForRequests("POST", "/api/v1/users/heartbeat"));
    QCOMPARE(s.fixture.requests("GET", "/api/v1/users/").size(), 0);
}

// Supplies main() with an application object for the widgets. The moc file has to be included
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestVms)
#include "tst_vms.moc"
