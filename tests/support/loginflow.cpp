#include "loginflow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace LoginFlow {

void fillForm(QWidget &window, const QString &server, const QString &username, const QString &password)
{
    const struct {
        const char *name;
        const QString &text;
    } fields[] = {{"serverEdit", server}, {"usernameEdit", username}, {"passwordEdit", password}};
    for (const auto &field : fields) {
        auto *edit = window.findChild<QLineEdit *>(QString::fromLatin1(field.name));
        Q_ASSERT(edit);
        edit->clear();
        QTest::keyClicks(edit, field.text);
    }
}

void clickLogin(QWidget &window)
{
    auto *button = window.findChild<QPushButton *>(QStringLiteral("loginButton"));
    Q_ASSERT(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

int currentPage(QWidget &window)
{
    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    Q_ASSERT(stack);
    return stack->currentIndex();
}

void openListPage(QWidget &window)
{
    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    Q_ASSERT(stack);
    stack->setCurrentIndex(1);
}

bool logIn(QWidget &window, const QString &server, const QString &username, const QString &password, int timeoutMs)
{
    fillForm(window, server, username, password);
    clickLogin(window);
    return QTest::qWaitFor([&] { return currentPage(window) == 1; }, timeoutMs);
}

} // namespace LoginFlow
