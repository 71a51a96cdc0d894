/*
 * Operates the login window as a user would, finding its widgets by object name and sending them
 * key and mouse events. logIn() combines the steps: it fills the form, clicks, and runs the event
 * loop until the stacked widget shows page 1. While it waits it notes each finished network reply,
 * so that a failed login can be explained in one warning.
 */
#include "loginflow.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace LoginFlow {

void fillForm(QWidget &window, const QString &server, const QString &username, const QString &password)
{
    const struct {
        const char *name;
        // References are enough here: the caller's strings outlive this local table.
        const QString &text;
    } fields[] = {{"serverEdit", server}, {"usernameEdit", username}, {"passwordEdit", password}};
    for (const auto &field : fields) {
        auto *edit = window.findChild<QLineEdit *>(QString::fromLatin1(field.name));
        Q_ASSERT(edit);
        // Key clicks are added to what the field already holds, such as a prefilled address, so it
        // is emptied first.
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
    // Index 1 is the list page, the same number logIn() waits for.
    stack->setCurrentIndex(1);
}

bool logIn(QWidget &window, const QString &server, const QString &username, const QString &password, int timeoutMs)
{
    // The replies of the login, for the report of a login that fails.
    QStringList replies;
    QElapsedTimer clock;
    clock.start();
    // Stays an empty connection when the window has no network manager; the login still runs, and
    // the report then says "none" for the replies.
    QMetaObject::Connection trace;
    if (auto *manager = window.findChild<QNetworkAccessManager *>()) {
        // Connected before the click, so that even the first reply is noted.
        trace = QObject::connect(manager, &QNetworkAccessManager::finished, &window, [&](QNetworkReply *reply) {
            replies.append(QStringLiteral("%1 at %2 ms: %3 %4")
                               .arg(reply->url().path())
                               .arg(clock.elapsed())
                               .arg(QString::fromLatin1(
                                        QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error())),
                                    reply->errorString()));
        });
    }
    fillForm(window, server, username, password);
    clickLogin(window);
    const bool shown = QTest::qWaitFor([&] { return currentPage(window) == 1; }, timeoutMs);
    // The lambda holds references to replies and clock, which end with this function. A reply that
    // finishes later would write to dead variables if the connection stayed.
    QObject::disconnect(trace);
    if (shown)
        return true;
    // Either widget may be missing at this point, so the report falls back to empty text instead
    // of asserting.
    const auto *error = window.findChild<QLabel *>(QStringLiteral("errorLabel"));
    const auto *button = window.findChild<QPushButton *>(QStringLiteral("loginButton"));
    qWarning("LoginFlow: no list page after %d ms; login page: \"%s\", button \"%s\"; replies: %s", timeoutMs,
             error ? qPrintable(error->text()) : "", button ? qPrintable(button->text()) : "",
             replies.isEmpty() ? "none" : qPrintable(replies.join(QStringLiteral("; "))));
    return false;
}

} // namespace LoginFlow
