#ifndef VDI_TEST_LOGINFLOW_H
#define VDI_TEST_LOGINFLOW_H

#include <QString>

class QWidget;

// Drives the real login page: types the three fields, clicks Login, and
// waits until the machine list page is current (true) or the time is over.
namespace LoginFlow {

void fillForm(QWidget &window, const QString &server, const QString &username, const QString &password);
void clickLogin(QWidget &window);
bool logIn(QWidget &window, const QString &server, const QString &username = QStringLiteral("demo"),
           const QString &password = QStringLiteral("demo-password"), int timeoutMs = 10000);
int currentPage(QWidget &window);
// Makes the machine list page current without a login, for tests of its own
// widgets: they are made the first time the page is shown.
void openListPage(QWidget &window);

} // namespace LoginFlow

#endif // VDI_TEST_LOGINFLOW_H
