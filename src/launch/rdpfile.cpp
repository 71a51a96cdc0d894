#include "loginwindow.h"

void LoginWindow::onVmConnectClicked(QString) {}
void LoginWindow::onVmRdpFileReply(QNetworkReply *, QString) {}
void LoginWindow::onVmLoginReply(QNetworkReply *, QString) {}
void LoginWindow::onRdpProcessFinished(int, QProcess::ExitStatus) {}
void LoginWindow::onRdpProcessErrorOccurred(QProcess::ProcessError) {}
