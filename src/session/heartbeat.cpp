#include "app/loginwindow.h"

#include "app/firstcardfocus.h"
#include "app/logging.h"
#include "session/api.h"
#include "session/session.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

void LoginWindow::sendHeartbeat()
{
    if (authToken.isEmpty())
        return;
    const QNetworkRequest request = makeApiRequest(buildApiUrl(QStringLiteral("api/v1/users/heartbeat")),
                                                   ApiHeader::JsonContentType | ApiHeader::Bearer, authToken);
    QNetworkReply *reply = sendApiRequest(networkManager, this, RequestKind::Heartbeat, HttpVerb::Post, request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onHeartbeatReply(reply); });
}

void LoginWindow::onHeartbeatReply(QNetworkReply *reply)
{
    // The heartbeat never ends a session: a 401 here is only a logged error.
    ReplyCheckOptions options;
    options.checkExpiry = false;
    const ReplyCheck check = checkReply(this, reply, options);
    switch (check.outcome) {
    case ReplyCheck::Ended:
        break;
    case ReplyCheck::Expired:
    case ReplyCheck::NetworkError:
        qCDebug(lcSession) << "Heartbeat error:" << logText(reply->errorString());
        break;
    case ReplyCheck::BadResponse:
        qCDebug(lcSession) << "Invalid heartbeat response";
        break;
    case ReplyCheck::Succeeded:
        qCDebug(lcSession) << "Heartbeat successful";
        break;
    case ReplyCheck::Failed:
        qCDebug(lcSession) << "Heartbeat failed:" << logText(check.object.value(QLatin1String("message")).toString());
        break;
    }
}

void LoginWindow::handleTokenExpired()
{
    qCDebug(lcSession) << "Token expired, returning to login page";
    // Nothing of the session that expired acts any more: its requests still
    // under way are aborted, its late replies do nothing, and the window
    // stops its remote-desktop client.
    SessionTracker::of(this)->expire();
    dropUnfinishedList();
    authToken.clear();
    FirstCardFocus::of(this)->cancel();
    stackedWidget->setCurrentIndex(0);
    releaseLoginForm(QStringLiteral("token_expired"));
    // Server and user name are still there: the password is next.
    passwordEdit->setFocus(Qt::OtherFocusReason);
}

void LoginWindow::onBackClicked()
{
    // Back ends the session: every request of it still under way is aborted
    // and a reply that comes late does nothing.
    SessionTracker::of(this)->end();
    dropUnfinishedList();
    if (heartbeatTimer) {
        heartbeatTimer->stop();
        delete heartbeatTimer;
        heartbeatTimer = nullptr;
    }
    stackedWidget->setCurrentIndex(0);
    authToken.clear();
    currentUsername.clear();
    serverAddress.clear();
    releaseLoginForm();
    errorLabel->clear();
    errorLabel->hide();
    if (!rememberPasswordCheck->isChecked())
        passwordEdit->clear();
    FirstCardFocus::of(this)->cancel();
    passwordEdit->setFocus(Qt::OtherFocusReason);
}
