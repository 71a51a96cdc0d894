/*
 * Gets a text to the screen reader by one of two routes, chosen when compiling. From Qt 6.8 on,
 * the window sends a single announcement event. Before that, announce() puts a new widget into the
 * window's area, which areaOf() finds or makes, and the factory reads the property that
 * makeQuiet() set to give each widget its role.
 */
#include "app/announcer.h"

#include <QAccessible>
#include <QWidget>

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
#include <QAccessibleWidget>
#include <QTimer>
#include <QVariant>
#endif

namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)

// Which part of the announcing a plain widget is: "area" or "notification".
constexpr char partProperty[] = "vdiAnnouncementPart";
constexpr char areaName[] = "announcementArea";
// Long enough for a screen reader to have asked for the text, however busy.
constexpr int notificationLifeMs = 10000;

// Qt tries an object's class name first and then its base classes' names, so other widgets can get
// here as "QWidget" too. Without the property the answer is null, and Qt goes on to its own
// interface.
QAccessibleInterface *announcementInterface(const QString &className, QObject *object)
{
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType())
        return nullptr;
    const QString part = object->property(partProperty).toString();
    if (part == QLatin1String("area"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StatusBar);
    if (part == QLatin1String("notification"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
    return nullptr;
}

QWidget *makeQuiet(QWidget *widget, const char *part)
{
    widget->setProperty(partProperty, QLatin1String(part));
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setGeometry(0, 0, 1, 1);
    return widget;
}

QWidget *areaOf(QWidget *window)
{
    // Installed before the first area is made: Qt keeps an object's interface once it is created,
    // so a later factory would not change the role.
    static const bool installed = [] {
        QAccessible::installFactory(announcementInterface);
        return true;
    }();
    Q_UNUSED(installed);
    if (auto *area = window->findChild<QWidget *>(QLatin1String(areaName), Qt::FindDirectChildrenOnly))
        return area;
    QWidget *area = makeQuiet(new QWidget(window), "area");
    area->setObjectName(QLatin1String(areaName));
    area->show();
    return area;
}

#endif

} // namespace

namespace Announcer {

void announce(QWidget *window, const QString &text)
{
    if (!window || text.isEmpty() || !QAccessible::isActive())
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(window, text);
    event.setPoliteness(QAccessible::AnnouncementPoliteness::Polite);
    QAccessible::updateAccessibility(&event);
#else
    // Role and name are set before show(), which is what reports the widget to the screen reader.
    QWidget *notification = makeQuiet(new QWidget(areaOf(window)), "notification");
    notification->setObjectName(QStringLiteral("announcement"));
    notification->setAccessibleName(text);
    notification->show();
    // The notification is the timer's context: if the window takes it down earlier, the call is
    // dropped.
    QTimer::singleShot(notificationLifeMs, notification, &QObject::deleteLater);
#endif
}

} // namespace Announcer
