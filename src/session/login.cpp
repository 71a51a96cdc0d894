#include "app/loginwindow.h"

#include "app/firstcardfocus.h"
#include "app/logging.h"
#include "app/messagebox.h"
#include "common/serveraddress.h"
#include "session/api.h"
#include "session/session.h"
#include "session/tlstrust.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <utility>

QString LoginWindow::buildApiUrl(const QString &path) const
{
    return apiUrlFor(serverAddress, path);
}

bool LoginWindow::validateServerAddress(QString &address) const
{
    return normaliseServerAddress(address);
}

void LoginWindow::onLoginClicked()
{
    // One login at a time: while one is under way (or a session is shown)
    // the button is disabled, and the automatic login does nothing either.
    if (!loginButton->isEnabled())
        return;

    const QString server = serverEdit->text().trimmed();
    const QString username = usernameEdit->text().trimmed();
    const QString password = passwordEdit->text().trimmed();

    const struct {
        const QString &value;
        const char *messageKey;
        QLineEdit *field;
    } required[] = {{server, "enter_server_address", serverEdit},
                    {username, "enter_username", usernameEdit},
                    {password, "enter_password", passwordEdit}};
    for (const auto &input : required) {
        if (input.value.isEmpty()) {
            QMessageBox::warning(this, translate(QStringLiteral("alert_title")),
                                 translate(QString::fromLatin1(input.messageKey)));
            input.field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }

    // An address the rules reject is never contacted, not even by the
    // health check.
    QString checked = server;
    if (!validateServerAddress(checked)) {
        releaseLoginForm(QStringLiteral("invalid_server_format"));
        QMessageBox::warning(this, translate(QStringLiteral("login_failed")),
                             translate(QStringLiteral("invalid_server_format")));
        return;
    }

    SessionTracker::of(this)->begin();
    loginButton->setEnabled(false);
    loginButton->setText(translate(QStringLiteral("logging_in")));
    errorLabel->clear();
    errorLabel->show();
    sendHealthCheck(server, username, password);
}

void LoginWindow::sendHealthCheck(const QString &server, const QString &username, const QString &password)
{
    // The first request of a session: the certificates of SSL_CERT_FILE
    // are in place before it (read now, unless read after the first frame).
    trustCertificatesFromEnvironment();
    serverAddress = server;
    const QNetworkRequest request = makeApiRequest(buildApiUrl(QStringLiteral("api/v1/auth/health")), ApiHeader::None,
                                                   QString(), requestLimits(RequestKind::Health).deadlineMs);

    healthCheckBuffer.clear();
    QNetworkReply *reply = sendApiRequest(networkManager, this, RequestKind::Health, HttpVerb::Get, request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, server, username, password] {
        healthCheckBuffer = takeReplyBody(reply);
        onHealthCheckReply(reply, server, username, password);
    });
}

void LoginWindow::onHealthCheckReply(QNetworkReply *reply, QString server, QString username, QString password)
{
    // The health check's body is the plain text "ok", not JSON.
    const QByteArray body = std::exchange(healthCheckBuffer, QByteArray());
    ReplyCheckOptions options;
    options.checkExpiry = false;
    options.buffer = &body;
    options.json = false;
    const ReplyCheck check = checkReply(this, reply, options);
    if (check.outcome == ReplyCheck::Ended)
        return;

    if (check.outcome == ReplyCheck::NetworkError) {
        releaseLoginForm(QStringLiteral("network_error"));
        return;
    }

    if (QString::fromUtf8(check.body).trimmed() == QLatin1String("ok")) {
        sendLoginRequest(server, username, password);
        return;
    }

    releaseLoginForm(QStringLiteral("login_failed"));
    QMessageBox::warning(this, translate(QStringLiteral("login_failed")),
                         translate(QStringLiteral("server_unreachable")));
}

void LoginWindow::sendLoginRequest(const QString &server, const QString &username, const QString &password)
{
    // The address passed the rules before the health check; here it only
    // takes its normalised form for the login body.
    QString loginServer = server;
    const bool valid = validateServerAddress(loginServer);
    Q_ASSERT(valid);
    Q_UNUSED(valid);

    const QNetworkRequest request =
        makeApiRequest(buildApiUrl(QStringLiteral("api/v1/auth/login")), ApiHeader::JsonContentType, QString(),
                       requestLimits(RequestKind::Login).deadlineMs);
    QJsonObject body;
    body.insert(QStringLiteral("username"), username);
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("client_type"), QStringLiteral("win_client"));
    body.insert(QStringLiteral("login_server"), loginServer);

    QNetworkReply *reply = sendApiRequest(networkManager, this, RequestKind::Login, HttpVerb::Post, request,
                                          QJsonDocument(body).toJson(QJsonDocument::Indented));
    connect(reply, &QNetworkReply::errorOccurred, this, &LoginWindow::onLoginError);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onLoginReply(reply); });
}

void LoginWindow::onLoginReply(QNetworkReply *reply)
{
    // The error state decides nothing here, but a body that was cut off (by
    // its size limit or the deadline) is no body at all.
    ReplyCheckOptions options;
    options.checkExpiry = false;
    options.checkNetworkError = false;
    const ReplyCheck check = checkReply(this, reply, options);
    if (check.outcome == ReplyCheck::Ended)
        return;

    if (check.outcome == ReplyCheck::Succeeded || check.outcome == ReplyCheck::Failed) {
        const QJsonObject data = check.object.value(QLatin1String("data")).toObject();
        const QString token = data.value(QLatin1String("token")).toString();
        if (check.ok() && !isAcceptableToken(token)) {
            // A token that cannot go into a header as it is would inject
            // headers into every request of the session: no session.
            qCDebug(lcSession) << "onLoginReply: the token is not acceptable, length =" << token.size();
        } else if (check.ok()) {
            errorLabel->clear();
            errorLabel->hide();

            authToken = token;
            currentUsername = data.value(QLatin1String("username")).toString();
            // serverAddress stays the address checked when Login was pressed
            // (the health check set it): the field may have been edited since,
            // and that text was never checked.

            saveSettings();
            stackedWidget->setCurrentIndex(1);
            // The first card's first button takes the focus once it stands.
            FirstCardFocus::of(this)->await(refreshButton);

            if (heartbeatTimer) {
                heartbeatTimer->stop();
                delete heartbeatTimer;
            }
            heartbeatTimer = new QTimer(this);
            heartbeatTimer->setObjectName(QStringLiteral("heartbeatTimer"));
            connect(heartbeatTimer, &QTimer::timeout, this, &LoginWindow::sendHeartbeat);
            heartbeatTimer->start(15000);

            sendHeartbeat();
            fetchVmList();
            return;
        } else if (envelopeCode(check.object) == 423) {
            releaseLoginForm(QStringLiteral("account_locked"));
            return;
        }
    }

    releaseLoginForm(QStringLiteral("invalid_username_password"));
    warnAfterReply(this, reply, translate(QStringLiteral("login_failed")),
                   translate(QStringLiteral("invalid_username_password")));
}

void LoginWindow::onLoginError(QNetworkReply::NetworkError error)
{
    // Every outcome of the login request is decided by onLoginReply.
    Q_UNUSED(error);
}
