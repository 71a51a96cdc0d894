/*
 * Shows modal warning boxes, either at once or, when the reply was cut off, from a queued call.
 */
#include "app/messagebox.h"

#include "session/api.h"

#include <QMessageBox>
#include <QTimer>

void showPlainTextWarning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, QString(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.exec();
}

void warnAfterReply(QWidget *parent, const QNetworkReply *reply, const QString &title, const QString &text)
{
    if (!replyCutOff(reply)) {
        QMessageBox::warning(parent, title, text);
        return;
    }
    // Title and text are copied into the call, and Qt drops it if parent is destroyed first.
    QTimer::singleShot(0, parent, [parent, title, text] { QMessageBox::warning(parent, title, text); });
}
