/*
 * Hands the login button back for another try; only a null key skips the message, an empty one
 * does not.
 */
#include "app/loginwindow.h"

#include <QLabel>
#include <QPushButton>

void LoginWindow::releaseLoginForm(const QString &messageKey)
{
    loginButton->setEnabled(true);
    loginButton->setText(translate(QStringLiteral("login")));
    if (!messageKey.isNull()) {
        errorLabel->setText(translate(messageKey));
        errorLabel->show();
    }
}
