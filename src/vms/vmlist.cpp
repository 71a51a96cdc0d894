#include "loginwindow.h"

#include <QFrame>

void LoginWindow::fetchVmList() {}
void LoginWindow::onRefreshClicked() {}
void LoginWindow::onVmListReply(QNetworkReply *) {}
QFrame *LoginWindow::buildVmCard(const QString &, const QString &)
{
    return new QFrame;
}
void LoginWindow::onVmStartClicked(QString) {}
void LoginWindow::onVmStopClicked(QString) {}
void LoginWindow::onVmRestartClicked(QString) {}
void LoginWindow::onVmRestoreClicked(QString) {}
void LoginWindow::onVmStartReply(QNetworkReply *, QString) {}
void LoginWindow::onVmStopReply(QNetworkReply *, QString) {}
void LoginWindow::onQVmRestartReply(QNetworkReply *, QString) {}
void LoginWindow::onVmRestoreReply(QNetworkReply *, QString) {}
void LoginWindow::fetchVmStatus(const QString &) {}
void LoginWindow::onVmStatusReply(QNetworkReply *, QString) {}
void LoginWindow::updateVmCardStatus(const QString &, const QString &) {}
void LoginWindow::fetchVmSnapshot(QString) {}
void LoginWindow::onVmSnapshotReply(QNetworkReply *, QString) {}
