#include "loginwindow.h"

void LoginWindow::loadSettings() {}

void LoginWindow::saveSettings() {}

void LoginWindow::onAutoLoginChanged(Qt::CheckState state)
{
    Q_UNUSED(state);
    saveSettings();
}
