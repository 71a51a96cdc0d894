#include "loginwindow.h"

#include "session/serveraddress.h"

QString LoginWindow::buildApiUrl(const QString &path) const
{
    return apiUrlFor(serverAddress, path);
}

bool LoginWindow::validateServerAddress(QString &address) const
{
    return normaliseServerAddress(address);
}

void LoginWindow::onLoginClicked() {}
void LoginWindow::sendHealthCheck(const QString &, const QString &, const QString &) {}
void LoginWindow::onHealthCheckReply(QNetworkReply *, QString, QString, QString) {}
void LoginWindow::sendLoginRequest(const QString &, const QString &, const QString &) {}
void LoginWindow::onLoginReply(QNetworkReply *) {}
void LoginWindow::onLoginError(QNetworkReply::NetworkError) {}
void LoginWindow::sendHeartbeat() {}
void LoginWindow::onHeartbeatReply(QNetworkReply *) {}
void LoginWindow::handleTokenExpired() {}
void LoginWindow::onBackClicked() {}
void LoginWindow::onChangePasswordClicked() {}
void LoginWindow::onChangePasswordReply(QNetworkReply *) {}
