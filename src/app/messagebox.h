#ifndef VDI_MESSAGEBOX_H
#define VDI_MESSAGEBOX_H

#include <QString>

class QNetworkReply;
class QWidget;

// A modal warning box with one OK button whose text is shown as plain text,
// exactly as given: for text that comes from the server, which may hold
// markup of any kind.
void showPlainTextWarning(QWidget *parent, const QString &title, const QString &text);

// The warning box of a reply's slot, as QMessageBox::warning shows it. A
// reply that a deadline or a limit cut off is being aborted while its slot
// runs, and Qt drops its connection only once abort() has returned: for such
// a reply the box waits for the next turn of the event loop, so the
// connection is dropped first and the server sends nothing more while the
// box is open.
void warnAfterReply(QWidget *parent, const QNetworkReply *reply, const QString &title, const QString &text);

#endif // VDI_MESSAGEBOX_H
