#include "app/loginwindow.h"

#include "app/logging.h"
#include "session/api.h"
#include "session/loginform.h"
#include "session/serveraddress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <memory>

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

    loginButton->setEnabled(false);
    loginButton->setText(translate(QStringLiteral("logging_in")));
    errorLabel->clear();
    errorLabel->show();
    sendHealthCheck(server, username, password);
}

void LoginWindow::sendHealthCheck(const QString &server, const QString &username, const QString &password)
{
    serverAddress = server;
    const QNetworkRequest request =
        makeApiRequest(buildApiUrl(QStringLiteral("api/v1/auth/health")), ApiHeader::None, QString(), 5000);

    healthCheckBuffer.clear();
    QNetworkReply *reply = networkManager->get(request);
    // Each health check gathers its own body, so an earlier check still
    // under way cannot mix its bytes into this one's.
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, this, [reply, body] { body->append(reply->readAll()); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, server, username, password] {
        healthCheckBuffer = *body;
        onHealthCheckReply(reply, server, username, password);
    });
}

void LoginWindow::onHealthCheckReply(QNetworkReply *reply, QString server, QString username, QString password)
{
    if (reply->error() != QNetworkReply::NoError) {
        reply->deleteLater();
        releaseLoginForm(loginButton, translate(QStringLiteral("login")), errorLabel,
                         translate(QStringLiteral("network_error")));
        return;
    }

    const QByteArray body = healthCheckBuffer;
    reply->deleteLater();
    if (QString::fromUtf8(body).trimmed() == QLatin1String("ok")) {
        sendLoginRequest(server, username, password);
        return;
    }

    releaseLoginForm(loginButton, translate(QStringLiteral("login")), errorLabel,
                     translate(QStringLiteral("login_failed")));
    QMessageBox::warning(this, translate(QStringLiteral("login_failed")),
                         translate(QStringLiteral("server_unreachable")));
}

void LoginWindow::sendLoginRequest(const QString &server, const QString &username, const QString &password)
{
    QString loginServer = server;
    if (!validateServerAddress(loginServer)) {
        releaseLoginForm(loginButton, translate(QStringLiteral("login")), errorLabel,
                         translate(QStringLiteral("invalid_server_format")));
        QMessageBox::warning(this, translate(QStringLiteral("login_failed")),
                             translate(QStringLiteral("invalid_server_format")));
        return;
    }

    const QNetworkRequest request =
        makeApiRequest(buildApiUrl(QStringLiteral("api/v1/auth/login")), ApiHeader::JsonContentType, QString(), 5000);
    QJsonObject body;
    body.insert(QStringLiteral("username"), username);
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("client_type"), QStringLiteral("win_client"));
    body.insert(QStringLiteral("login_server"), loginServer);

    QNetworkReply *reply = networkManager->post(request, QJsonDocument(body).toJson(QJsonDocument::Indented));
    connect(reply, &QNetworkReply::errorOccurred, this, &LoginWindow::onLoginError);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onLoginReply(reply); });
}

void LoginWindow::onLoginReply(QNetworkReply *reply)
{
    reply->deleteLater();
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    const QJsonObject object = document.object();

    if (document.isObject() && object.contains(QLatin1String("code"))) {
        if (envelopeCode(object) == 0) {
            errorLabel->clear();
            errorLabel->hide();

            const QJsonObject data = object.value(QLatin1String("data")).toObject();
            authToken = data.value(QLatin1String("token")).toString();
            currentUsername = data.value(QLatin1String("username")).toString();
            serverAddress = serverEdit->text().trimmed();

            saveSettings();
            stackedWidget->setCurrentIndex(1);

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
        }
        if (envelopeCode(object) == 423) {
            releaseLoginForm(loginButton, translate(QStringLiteral("login")), errorLabel,
                             translate(QStringLiteral("account_locked")));
            return;
        }
    }

    releaseLoginForm(loginButton, translate(QStringLiteral("login")), errorLabel,
                     translate(QStringLiteral("invalid_username_password")));
    QMessageBox::warning(this, translate(QStringLiteral("login_failed")),
                         translate(QStringLiteral("invalid_username_password")));
}

void LoginWindow::onLoginError(QNetworkReply::NetworkError error)
{
    // Every outcome of the login request is decided by onLoginReply.
    Q_UNUSED(error);
}
