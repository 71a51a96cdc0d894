#include "modalcatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTest>

ModalCatcher::ModalCatcher()
{
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, &ModalCatcher::poll);
    timer.start();
}

void ModalCatcher::onDialog(std::function<void(QDialog *)> handler)
{
    dialogHandler = std::move(handler);
}

bool ModalCatcher::waitForBoxes(int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return count() >= n; }, timeoutMs);
}

void ModalCatcher::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        caught.append({box->windowTitle(), box->text(), box->icon()});
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->done(0);
        return;
    }
    if (auto *dialog = qobject_cast<QDialog *>(modal)) {
        // Handle each dialog once; a handler that leaves it open is not called again.
        if (dialog->property("vdiTestHandled").toBool())
            return;
        dialog->setProperty("vdiTestHandled", true);
        if (dialogHandler)
            dialogHandler(dialog);
        else
            dialog->reject();
    }
}
