/*
 * Finds the window's widgets by object name, so tests read texts and press buttons without access
 * to its members. Nothing is kept between calls: each helper looks its widget up afresh. Only
 * click waits; the readers report the state at that moment, so callers do their own waiting.
 */
#include "hostileserver.h"

#include "loginflow.h"
#include "widgetlookup.h"

#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QTest>

const QString invalidLogin = QStringLiteral("Invalid username or password");
const QString expiredText = QStringLiteral("Token expired, please login again");

QPushButton *button(QWidget &window, const char *name)
{
    return child<QPushButton>(window, QString::fromLatin1(name));
}

QString errorText(QWidget &window)
{
    return child<QLabel>(window, QStringLiteral("errorLabel"))->text();
}

QStringList cardIds(QWidget &window)
{
    QStringList ids;
    const QList<QFrame *> frames = window.findChildren<QFrame *>();
    for (QFrame *frame : frames) {
        // isHidden, unlike !isVisible, still counts cards whose page is not showing.
        if (frame->objectName().startsWith(QLatin1String("vmCard_")) && !frame->isHidden())
            ids.append(frame->objectName().mid(7));
    }
    // Sorted as text, so "1000" comes before "101".
    ids.sort();
    return ids;
}

void startLogin(QWidget &window, const MockFixture &mock)
{
    LoginFlow::fillForm(window, mock.address(), QStringLiteral("demo"), QStringLiteral("demo-password"));
    LoginFlow::clickLogin(window);
}

void click(QWidget &window, const QString &name)
{
    QPushButton *target = nullptr;
    // Looked up anew on each try, as the button may not exist yet. On timeout this returns from
    // click only; the caller runs on.
    QTRY_VERIFY2((target = findWidget<QPushButton>(window, name)) && target->isVisible() && !target->rect().isEmpty(),
                 qPrintable(name));
    QTest::mouseClick(target, Qt::LeftButton);
}

QByteArray listOf(int machines, int nameLength)
{
    QByteArray body = R"({"code":0,"data":[)";
    body.reserve(machines * (nameLength + 32) + 32);
    for (int i = 0; i < machines; ++i) {
        if (i > 0)
            body += ',';
        QByteArray name = "Machine " + QByteArray::number(i) + ' ';
        // Pads short names, while left() below cuts long ones: at length 12, machine 0 is "Machine
        // 0 nn", machine 1000 "Machine 1000".
        name += QByteArray(qMax<qsizetype>(0, nameLength - name.size()), 'n');
        body += R"({"vmid":)" + QByteArray::number(5000 + i) + R"(,"vm_name":")" + name.left(nameLength) + "\"}";
    }
    return body + "]}";
}

QString listStatus(QWidget &window)
{
    auto *label = child<QLabel>(window, QStringLiteral("vmListStatusLabel"));
    return label->isHidden() ? QString() : label->text();
}

bool noClientStarted(QWidget &window)
{
    // A process object that has finished but still exists counts as started.
    return !window.findChild<QProcess *>(QStringLiteral("rdpProcess"));
}
