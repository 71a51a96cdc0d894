#ifndef VDI_LOGINFORM_H
#define VDI_LOGINFORM_H

#include <QString>

class QLabel;
class QPushButton;

// Gives the login button back (enabled, with its own text) and, when a
// message is given, shows it on the login page's message line. Every way a
// login attempt or a session ends goes through here.
void releaseLoginForm(QPushButton *loginButton, const QString &loginText, QLabel *errorLabel = nullptr,
                      const QString &message = QString());

#endif // VDI_LOGINFORM_H
