#include "app/announcer.h"
#include "app/loginwindow.h"
#include "testenv.h"
#include "widgetlookup.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

// What a screen reader on Linux receives, read on the accessibility bus
// itself (AT-SPI, on a private session bus and an Xvfb display): the events
// Qt's bridge sends while a password is typed carry none of its
// characters, and a field the Tab key enters is announced (its focus
// signal) before its caret and selection signals.
class TestAtSpi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void passwordMaskedOnTheBus();
    void focusFirstOnTheBus();
    void announcementOnTheBus();
};

namespace {

struct BusSignal {
    QString sender;
    QString path;
    QString member;
    QString kind;
    QString text;
    int detail = 0;
};

// Listens to every object and focus event on the accessibility bus.
class Listener : public QObject
{
    Q_OBJECT

public:
    QList<BusSignal> received;

public Q_SLOTS:
    void onEvent(const QDBusMessage &message)
    {
        const QList<QVariant> arguments = message.arguments();
        BusSignal seen{message.service(), message.path(), message.member(), QString(), QString()};
        if (!arguments.isEmpty())
            seen.kind = arguments.first().toString();
        if (arguments.size() > 1)
            seen.detail = arguments.at(1).toInt();
        if (arguments.size() > 3) {
            QVariant data = arguments.at(3);
            while (data.canConvert<QDBusVariant>() && data.userType() == qMetaTypeId<QDBusVariant>())
                data = data.value<QDBusVariant>().variant();
            seen.text = data.toString();
        }
        received.append(seen);
    }
};

QDBusConnection accessibilityBus()
{
    static const QDBusConnection bus = [] {
        const QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(call);
        return QDBusConnection::connectToBus(address.value(), QStringLiteral("testListener"));
    }();
    return bus;
}

Listener listener;

// The signals of one object path, as "member kind" lines.
QStringList signalsOf(const QString &path)
{
    QStringList lines;
    for (const BusSignal &seen : std::as_const(listener.received)) {
        if (seen.path == path)
            lines.append(seen.member + QLatin1Char(' ') + seen.kind);
    }
    return lines;
}

// Xvfb has no window manager to activate the window: it asks for the focus
// itself.
void showActive(QWidget &window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Asks the window's bridge over the bus. It answers on this thread, so the
// answer is waited for with the event loop running.
QDBusMessage ask(const QDBusMessage &call)
{
    QDBusPendingCall pending = accessibilityBus().asyncCall(call);
    if (!QTest::qWaitFor([&pending] { return pending.isFinished(); }, 5000))
        return QDBusMessage();
    return pending.reply();
}

// What a screen reader asks of an object: its role's name, its name, and its
// parent (another object of the same application).
QDBusMessage askAccessible(const BusSignal &object, const QString &method)
{
    return ask(QDBusMessage::createMethodCall(object.sender, object.path, QStringLiteral("org.a11y.atspi.Accessible"),
                                              method));
}

QVariant accessibleProperty(const BusSignal &object, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        object.sender, object.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.atspi.Accessible") << name;
    const QDBusMessage reply = ask(call);
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
}

BusSignal parentOf(const BusSignal &object)
{
    BusSignal parent = object;
    const QDBusArgument reference = accessibleProperty(object, QStringLiteral("Parent")).value<QDBusArgument>();
    QDBusObjectPath path;
    reference.beginStructure();
    reference >> parent.sender >> path;
    reference.endStructure();
    parent.path = path.path();
    return parent;
}

QString roleName(const BusSignal &object)
{
    const QDBusMessage reply = askAccessible(object, QStringLiteral("GetRoleName"));
    return reply.arguments().isEmpty() ? QString() : reply.arguments().first().toString();
}

QString pathOf(const QString &member, const QString &kind)
{
    for (const BusSignal &seen : std::as_const(listener.received)) {
        if (seen.member == member && seen.kind == kind)
            return seen.path;
    }
    return QString();
}

} // namespace

void TestAtSpi::initTestCase()
{
    TestEnv::enableTestLocations();
    QDBusConnection bus = accessibilityBus();
    QVERIFY2(bus.isConnected(), "no accessibility bus");
    // As a screen reader does: tell the registry which events it wants, so
    // the bridge sends them.
    for (const char *event : {"Object:", "Focus:"}) {
        QDBusMessage registration = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        // No application named: events of every application.
        registration << QString::fromLatin1(event) << QStringList() << QString();
        const QDBusMessage reply = bus.call(registration);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    }
    for (const char *interface : {"org.a11y.atspi.Event.Object", "org.a11y.atspi.Event.Focus"})
        QVERIFY(bus.connect(QString(), QString(), QString::fromLatin1(interface), QString(), &listener,
                            SLOT(onEvent(QDBusMessage))));
}

void TestAtSpi::init()
{
    TestEnv::resetStore();
}

void TestAtSpi::passwordMaskedOnTheBus()
{
    const QString secret = QStringLiteral("qZ7#xY");
    LoginWindow window;
    showActive(window);
    auto *password = child<QLineEdit>(window, "passwordEdit");
    password->setFocus();
    QTest::qWait(300);
    listener.received.clear();
    QTest::keyClicks(password, secret);
    QTest::keyClick(password, Qt::Key_Backspace);
    password->setText(secret);
    // The bridge's signals come over the bus.
    QTRY_VERIFY(!pathOf(QStringLiteral("TextChanged"), QStringLiteral("insert")).isEmpty());
    QTest::qWait(300);
    int inserted = 0;
    for (const BusSignal &seen : std::as_const(listener.received)) {
        // A caret's signal carries its offset, a number.
        if (seen.member == QLatin1String("TextCaretMoved"))
            continue;
        for (const QChar c : seen.text)
            QVERIFY2(!secret.contains(c),
                     qPrintable(seen.member + QLatin1Char(' ') + seen.kind + QLatin1Char(' ') + seen.text));
        if (seen.member == QLatin1String("TextChanged") && seen.kind == QLatin1String("insert"))
            inserted += int(seen.text.size());
    }
    QVERIFY2(inserted >= int(2 * secret.size()), QByteArray::number(inserted));
}

void TestAtSpi::focusFirstOnTheBus()
{
    LoginWindow window;
    showActive(window);
    auto *server = child<QLineEdit>(window, "serverEdit");
    server->setFocus();
    QTest::keyClicks(server, QStringLiteral("host"));
    QTest::qWait(300);
    listener.received.clear();
    // Into the empty user name field and on into the password field, then
    // back into the filled server field.
    QTest::keyClick(server, Qt::Key_Tab);
    QTest::keyClick(child<QLineEdit>(window, "usernameEdit"), Qt::Key_Tab);
    QTest::keyClick(child<QLineEdit>(window, "passwordEdit"), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(child<QLineEdit>(window, "usernameEdit"), Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE(std::count_if(listener.received.cbegin(), listener.received.cend(),
                               [](const BusSignal &seen) { return seen.member == QLatin1String("Focus"); }),
                 qsizetype(4));
    QTest::qWait(300);
    // Each field: its focus first, then whatever its caret and selection do.
    QStringList focusedPaths;
    for (const BusSignal &seen : std::as_const(listener.received)) {
        if (seen.member == QLatin1String("Focus") && !focusedPaths.contains(seen.path))
            focusedPaths.append(seen.path);
    }
    QCOMPARE(focusedPaths.size(), 3);
    for (const QString &path : std::as_const(focusedPaths)) {
        const QStringList lines = signalsOf(path);
        const qsizetype firstFocus = lines.indexOf(QRegularExpression(QStringLiteral("^Focus ")));
        for (qsizetype i = 0; i < firstFocus; ++i)
            QVERIFY2(!lines.at(i).startsWith(QLatin1String("TextCaretMoved")) &&
                         !lines.at(i).startsWith(QLatin1String("TextSelectionChanged")),
                     qPrintable(lines.join(QLatin1String(", "))));
    }
}

void TestAtSpi::announcementOnTheBus()
{
    // Qt 6.4 has no announcements: a message is a notification that shows
    // inside a status area, which Orca speaks by its name alone. (Which
    // messages come when, tst_accessibility checks; a login here would reach
    // for the keyring on this test's session bus.)
    LoginWindow window;
    showActive(window);
    listener.received.clear();
    Announcer::announce(&window, QStringLiteral("Build Machine, Running"));
    const auto shownNotification = []() -> BusSignal {
        for (const BusSignal &seen : std::as_const(listener.received)) {
            if (seen.member == QLatin1String("StateChanged") && seen.kind == QLatin1String("showing") &&
                seen.detail == 1 && roleName(seen) == QLatin1String("notification"))
                return seen;
        }
        return BusSignal();
    };
    QTRY_VERIFY(!shownNotification().path.isEmpty());
    const BusSignal notification = shownNotification();
    QCOMPARE(accessibleProperty(notification, QStringLiteral("Name")).toString(),
             QStringLiteral("Build Machine, Running"));
    QCOMPARE(roleName(parentOf(notification)), QStringLiteral("status bar"));
}

int main(int argc, char **argv)
{
    // The real bridge: the X11 platform on the test's Xvfb, the bridge on
    // even where no screen reader has said so on the session bus.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    TestAtSpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_atspi.moc"
