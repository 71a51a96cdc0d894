#include "app/accessibilityevents.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>

namespace {

QAccessible::UpdateHandler nextHandler = nullptr;
// The object of the last focus event passed on, and the one whose focus
// event went out ahead of its caret events (its own is then left out).
QPointer<QObject> lastFocus;
QPointer<QObject> focusSentEarly;

void filterEvent(QAccessibleEvent *event);

void passOn(QAccessibleEvent *event)
{
    if (nextHandler) {
        nextHandler(event);
        return;
    }
    // With no handler installed, QAccessible hands the event to the
    // platform's bridge; everything runs on the GUI thread.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filterEvent);
}

QLineEdit *passwordField(QObject *object)
{
    auto *edit = qobject_cast<QLineEdit *>(object);
    return edit && edit->echoMode() != QLineEdit::Normal ? edit : nullptr;
}

QString masked(const QLineEdit *edit, const QString &text)
{
    if (text.isEmpty() || edit->echoMode() == QLineEdit::NoEcho)
        return QString();
    const QChar mask(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit));
    return QString(text.size(), mask);
}

// A password field's text event with its text masked; false for any other
// event.
bool passOnMasked(QAccessibleEvent *event)
{
    QLineEdit *edit = passwordField(event->object());
    if (!edit)
        return false;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *text = static_cast<QAccessibleTextInsertEvent *>(event);
        QAccessibleTextInsertEvent copy(edit, text->changePosition(), masked(edit, text->textInserted()));
        copy.setCursorPosition(text->cursorPosition());
        passOn(&copy);
        return true;
    }
    case QAccessible::TextRemoved: {
        const auto *text = static_cast<QAccessibleTextRemoveEvent *>(event);
        QAccessibleTextRemoveEvent copy(edit, text->changePosition(), masked(edit, text->textRemoved()));
        copy.setCursorPosition(text->cursorPosition());
        passOn(&copy);
        return true;
    }
    case QAccessible::TextUpdated: {
        const auto *text = static_cast<QAccessibleTextUpdateEvent *>(event);
        QAccessibleTextUpdateEvent copy(edit, text->changePosition(), masked(edit, text->textRemoved()),
                                        masked(edit, text->textInserted()));
        copy.setCursorPosition(text->cursorPosition());
        passOn(&copy);
        return true;
    }
    default:
        return false;
    }
}

bool isTextEvent(QAccessible::Event type)
{
    switch (type) {
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
        return true;
    default:
        return false;
    }
}

void filterEvent(QAccessibleEvent *event)
{
    QObject *object = event->object();
    if (event->type() == QAccessible::Focus) {
        const bool sentEarly = object && object == focusSentEarly;
        focusSentEarly = nullptr;
        if (sentEarly)
            return;
        lastFocus = object;
        passOn(event);
        return;
    }
    // A text event of the widget taking the focus, before its focus event:
    // the focus event first.
    if (isTextEvent(event->type()) && object && object != lastFocus && object == QApplication::focusWidget()) {
        QAccessibleEvent focus(object, QAccessible::Focus);
        lastFocus = object;
        passOn(&focus);
        focusSentEarly = object;
    }
    if (!passOnMasked(event))
        passOn(event);
}

} // namespace

namespace AccessibilityEvents {

void install()
{
    static const bool installed = [] {
        nextHandler = QAccessible::installUpdateHandler(filterEvent);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace AccessibilityEvents
