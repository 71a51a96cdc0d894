#include "session/loginform.h"

#include <QLabel>
#include <QPushButton>

void releaseLoginForm(QPushButton *loginButton, const QString &loginText, QLabel *errorLabel, const QString &message)
{
    loginButton->setEnabled(true);
    loginButton->setText(loginText);
    if (errorLabel) {
        errorLabel->setText(message);
        errorLabel->show();
    }
}
