#ifndef VDI_MESSAGEBOX_H
#define VDI_MESSAGEBOX_H

#include <QString>

class QWidget;

// A modal warning box with one OK button whose text is shown as plain text,
// exactly as given: for text that comes from the server, which may hold
// markup of any kind.
void showPlainTextWarning(QWidget *parent, const QString &title, const QString &text);

#endif // VDI_MESSAGEBOX_H
