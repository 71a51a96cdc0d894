/*
 * Lets a logged-in user set a new password, in two steps joined by a network reply. The click slot
 * runs a modal dialog, makes sure the session it was opened in is still the current one, compares
 * the two entries and sends a PUT with the bearer token. The reply slot sorts the answer through
 * checkReply() and then shows one message, hands over to the token-expiry handling or, for an
 * ended session, does nothing. The token and the user name are members of the window, so the
 * request takes them as they stand after the dialog has closed.
 */
#include "app/loginwindow.h"

#include "app/messagebox.h"
#include "session/api.h"
#include "session/session.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QVBoxLayout>

void LoginWindow::onChangePasswordClicked()
{
    // Both are needed for the request below: the token as its bearer credential, the name in its
    // body.
    if (authToken.isEmpty() || currentUsername.isEmpty()) {
        QMessageBox::warning(this, translate(QStringLiteral("alert_title")),
                             translate(QStringLiteral("please_login_first")));
        return;
    }

    // The dialog runs its own event loop: the session may end while it is
    // open (Back is out of reach, but a token expiry is not).
    const quint64 session = SessionTracker::of(this)->current();

    // On the stack, so the dialog and the widgets its layouts hand over to it are destroyed on
    // every return; the entries are read before that.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("changePasswordDialog"));
    dialog.setWindowTitle(translate(QStringLiteral("change_password")));
    dialog.setFixedSize(400, 200);

    // Each field is named by the label above it (its buddy), so a screen
    // reader says what to type.
    auto *layout = new QVBoxLayout(&dialog);
    auto *newPasswordLabel = new QLabel(translate(QStringLiteral("enter_new_password")));
    layout->addWidget(newPasswordLabel);
    auto *newPasswordEdit = new QLineEdit;
    newPasswordEdit->setObjectName(QStringLiteral("newPasswordEdit"));
    newPasswordEdit->setEchoMode(QLineEdit::Password);
    newPasswordLabel->setBuddy(newPasswordEdit);
    layout->addWidget(newPasswordEdit);
    auto *confirmPasswordLabel = new QLabel(translate(QStringLiteral("enter_new_password_again")));
    layout->addWidget(confirmPasswordLabel);
    auto *confirmPasswordEdit = new QLineEdit;
    confirmPasswordEdit->setObjectName(QStringLiteral("confirmPasswordEdit"));
    confirmPasswordEdit->setEchoMode(QLineEdit::Password);
    confirmPasswordLabel->setBuddy(confirmPasswordEdit);
    layout->addWidget(confirmPasswordEdit);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *confirmButton = new QPushButton(translate(QStringLiteral("confirm")));
    confirmButton->setObjectName(QStringLiteral("confirmButton"));
    auto *cancelButton = new QPushButton(translate(QStringLiteral("cancel")));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(confirmButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    // Enter in either field accepts, as Confirm does; Escape cancels.
    confirmButton->setDefault(true);
    connect(confirmButton, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, &dialog, &QDialog::reject);

    if (dialog.exec() != QDialog::Accepted)
        return;
    // Zero has to be ruled out by itself: with no session at opening and none now, 0 would equal
    // 0. Opened in session 3, the dialog's result is dropped when current() is now 0 (ended) or 4
    // (a later login).
    if (session == 0 || SessionTracker::of(this)->current() != session || authToken.isEmpty())
        return;

    const QString newPassword = newPasswordEdit->text();
    const QString confirmation = confirmPasswordEdit->text();
    // The dialog has already closed here, so a refused entry means opening it again. The text is
    // not trimmed: a password of spaces counts as non-empty.
    if (newPassword.isEmpty()) {
        QMessageBox::warning(this, translate(QStringLiteral("alert_title")),
                             translate(QStringLiteral("password_cannot_be_empty")));
        return;
    }
    if (newPassword != confirmation) {
        QMessageBox::warning(this, translate(QStringLiteral("alert_title")),
                             translate(QStringLiteral("passwords_do_not_match")));
        return;
    }

    const QNetworkRequest request = makeApiRequest(buildApiUrl(QStringLiteral("api/v1/users/password")),
                                                   ApiHeader::JsonContentType | ApiHeader::Bearer, authToken);
    QJsonObject body;
    body.insert(QStringLiteral("username"), currentUsername);
    body.insert(QStringLiteral("newPassword"), newPassword);
    QNetworkReply *reply = sendApiRequest(networkManager, this, RequestKind::PasswordChange, HttpVerb::Put, request,
                                          QJsonDocument(body).toJson(QJsonDocument::Indented));
    // The window is the context object, so the slot is no longer called once the window is
    // destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onChangePasswordReply(reply); });
}

void LoginWindow::onChangePasswordReply(QNetworkReply *reply)
{
    const ReplyCheck check = checkReply(this, reply);
    const QString failedTitle = translate(QStringLiteral("change_password_failed"));
    // Each outcome except Failed returns from within the switch, so the code after it serves
    // Failed alone.
    switch (check.outcome) {
    case ReplyCheck::Ended:
        return;
    case ReplyCheck::Expired:
        handleTokenExpired();
        return;
    case ReplyCheck::NetworkError:
        warnAfterReply(this, reply, failedTitle, translate(QStringLiteral("network_error_try_again")));
        return;
    case ReplyCheck::BadResponse:
        QMessageBox::warning(this, failedTitle, translate(QStringLiteral("server_response_error")));
        return;
    case ReplyCheck::Succeeded: {
        const QString done = translate(QStringLiteral("change_password_success"));
        QMessageBox::information(this, done, done);
        return;
    }
    case ReplyCheck::Failed:
        break;
    }
    // A reply of {"message": "Too short"} shows "Too short"; an object without that key falls back
    // to the translated title.
    const QString message = check.object.contains(QLatin1String("message"))
                                ? check.object.value(QLatin1String("message")).toString()
                                : failedTitle;
    // The server's own words, shown as plain text: never as markup.
    showPlainTextWarning(this, failedTitle, message);
}
