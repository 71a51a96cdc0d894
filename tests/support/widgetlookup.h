#ifndef VDI_TEST_WIDGETLOOKUP_H
#define VDI_TEST_WIDGETLOOKUP_H

#include <QFrame>
#include <QLayout>
#include <QList>
#include <QString>
#include <QWidget>

// Widgets of the window by their object names, as tests and accessibility
// tools find them.

// The widget of that type and object name; null while there is none.
template <typename T> T *findWidget(QWidget &window, const QString &name)
{
    return window.findChild<T *>(name);
}

// A widget that must be there: a missing one ends the test run with its name
// instead of a crash on a null pointer.
template <typename T> T *child(QWidget &window, const QString &name)
{
    T *widget = findWidget<T>(window, name);
    if (!widget)
        qFatal("no child %s", qPrintable(name));
    return widget;
}

// The machine cards ("vmCard_<id>") of the card container in the order they
// stand in its layout, however it groups them (a widget in the layout that is
// not a card is looked into).
inline void collectCards(QLayout *layout, QList<QFrame *> &cards)
{
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        if (!widget)
            continue;
        if (widget->objectName().startsWith(QLatin1String("vmCard_")))
            cards.append(qobject_cast<QFrame *>(widget));
        else if (widget->layout())
            collectCards(widget->layout(), cards);
    }
}

inline QList<QFrame *> cardsInOrder(QWidget &window)
{
    QList<QFrame *> cards;
    if (auto *container = window.findChild<QWidget *>(QStringLiteral("vmListContainer")))
        collectCards(container->layout(), cards);
    return cards;
}

#endif // VDI_TEST_WIDGETLOOKUP_H
