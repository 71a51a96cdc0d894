/*
 * Watches the whole application for modal dialogs being shown and answers each from a queued call.
 * The filter only spots and marks a dialog; answer() then records and closes a message box, or
 * passes any other dialog to the handler.
 */
#include "modalcatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTest>

ModalCatcher::ModalCatcher()
{
    qApp->installEventFilter(this);
}

ModalCatcher::~ModalCatcher()
{
    qApp->removeEventFilter(this);
}

void ModalCatcher::onDialog(std::function<void(QDialog *)> handler)
{
    dialogHandler = std::move(handler);
}

bool ModalCatcher::waitForBoxes(int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return count() >= n; }, timeoutMs);
}

bool ModalCatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        auto *dialog = qobject_cast<QDialog *>(watched);
        // Showing a dialog again sends another Show event; the mark keeps it from being answered
        // twice.
        if (dialog && dialog->isModal() && !dialog->property("vdiTestHandled").toBool()) {
            dialog->setProperty("vdiTestHandled", true);
            // Shown from exec(): answer once its own event loop runs.
            QPointer<QDialog> guard(dialog);
            QMetaObject::invokeMethod(
                this,
                [this, guard] {
                    // The dialog may be deleted before the queued call runs; the guarded pointer
                    // is then null.
                    if (guard)
                        answer(guard);
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

void ModalCatcher::answer(QDialog *dialog)
{
    if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
        // Recorded before the click, so code that reacts to the click already finds the box
        // counted.
        caught.append({box->windowTitle(), box->text(), box->icon()});
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->done(0);
        return;
    }
    if (dialogHandler)
        dialogHandler(dialog);
    else
        dialog->reject();
}
