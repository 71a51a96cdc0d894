#ifndef VDI_TEST_WIDGETLOOKUP_H
#define VDI_TEST_WIDGETLOOKUP_H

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

#endif // VDI_TEST_WIDGETLOOKUP_H
