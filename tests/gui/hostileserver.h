#ifndef VDI_TEST_HOSTILESERVER_H
#define VDI_TEST_HOSTILESERVER_H

// What the tests of a hostile server (tst_hostileheaders, tst_hostilebodies,
// tst_hostilesession) share: the window's texts and controls as they read
// and drive them, and list replies of any size.

#include "mockfixture.h"

#include <QByteArray>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

extern const QString invalidLogin;
extern const QString expiredText;

QPushButton *button(QWidget &window, const char *name);
QString errorText(QWidget &window);
// The ids of the cards on the page (replaced cards are hidden at once).
QStringList cardIds(QWidget &window);
// Types the demo user's login and clicks Login, without waiting.
void startLogin(QWidget &window, const MockFixture &mock);
// Clicks a button once it is laid out (a card's buttons get their place
// when the page is laid out after the list arrived).
void click(QWidget &window, const QString &name);
// A list reply of n machines (ids from 5000 on; their status queries get
// HTTP 404), each name nameLength characters long.
QByteArray listOf(int machines, int nameLength = 12);
QString listStatus(QWidget &window);
bool noClientStarted(QWidget &window);

#endif // VDI_TEST_HOSTILESERVER_H
