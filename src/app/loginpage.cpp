/*
 * Builds the login form into an empty page: a scroll area fills the page, its content centres a
 * narrow panel, and the panel stacks the title, three fields, a row of options, the login button
 * and a hidden error label. The widgets are kept in members of LoginWindow, and their signals lead
 * to its slots. Texts, sheets and the checked menu entry are taken as they stand during the call,
 * so currentLanguage has to be set before it.
 */
#include "app/loginwindow.h"

#include "app/languagebutton.h"
#include "app/look.h"
#include "app/pagescrollarea.h"
#include "app/styles.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit *makeInput(const QString &objectName, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    return edit;
}

} // namespace

// Meant for one call per page: a widget takes only one layout, and a second call would point the
// members at new widgets while the old ones stayed in the page.
void LoginWindow::setupLoginPage(QWidget *page)
{
    auto *outerLayout = new QVBoxLayout(page);
    outerLayout->setSpacing(0);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    // The page scrolls when the window is too low for the panel.
    auto *scroll = new PageScrollArea(QStringLiteral("loginPageContent"), page);
    outerLayout->addWidget(scroll);
    QWidget *content = scroll->content();
    auto *pageLayout = new QVBoxLayout(content);
    pageLayout->setSpacing(0);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    // Every widget is made inside its parent, so it is styled once, with
    // the sheets above it already in place.
    auto *panel = new QWidget(content);
    panel->setObjectName(QStringLiteral("loginPanel"));
    panel->setStyleSheet(Look::sheet(Styles::panel));
    // With margins of 40 on both sides, the rows inside get at most 420 - 2 * 40 = 340 pixels.
    panel->setMaximumWidth(420);

    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setSpacing(25);
    panelLayout->setContentsMargins(40, 40, 40, 40);

    loginTitleLabel = new QLabel(translate(QStringLiteral("title")), panel);
    loginTitleLabel->setObjectName(QStringLiteral("loginTitleLabel"));
    loginTitleLabel->setAlignment(Qt::AlignCenter);
    loginTitleLabel->setStyleSheet(Look::sheet(Styles::title));
    panelLayout->addWidget(loginTitleLabel);

    const QString inputSheet = Look::sheet(Styles::input);
    serverEdit = makeInput(QStringLiteral("serverEdit"), translate(QStringLiteral("server")), panel);
    serverEdit->setMinimumHeight(45);
    serverEdit->setStyleSheet(inputSheet);
    panelLayout->addWidget(serverEdit);

    usernameEdit = makeInput(QStringLiteral("usernameEdit"), translate(QStringLiteral("username")), panel);
    usernameEdit->setMinimumHeight(45);
    usernameEdit->setStyleSheet(inputSheet);
    panelLayout->addWidget(usernameEdit);

    passwordEdit = makeInput(QStringLiteral("passwordEdit"), translate(QStringLiteral("password")), panel);
    // Any echo mode but Normal also makes the accessibility filter mask this field's text events,
    // so the mode matters for what is spoken as well as for what is drawn.
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setMinimumHeight(45);
    passwordEdit->setStyleSheet(inputSheet);
    panelLayout->addWidget(passwordEdit);
    for (QLineEdit *edit : {serverEdit, usernameEdit, passwordEdit})
        Look::keepPlaceholderLegible(edit);

    // Made without a parent; addLayout() below hands it to the panel's layout, which then owns it.
    auto *optionsRow = new QHBoxLayout;
    optionsRow->setSpacing(15);
    const QString checkSheet = Look::sheet(Styles::checkBox);

    rememberPasswordCheck = new QCheckBox(translate(QStringLiteral("remember_password")), panel);
    rememberPasswordCheck->setObjectName(QStringLiteral("rememberPasswordCheck"));
    rememberPasswordCheck->setStyleSheet(checkSheet);
    optionsRow->addWidget(rememberPasswordCheck);

    autoLoginCheck = new QCheckBox(translate(QStringLiteral("auto_login")), panel);
    autoLoginCheck->setObjectName(QStringLiteral("autoLoginCheck"));
    autoLoginCheck->setStyleSheet(checkSheet);
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    // Both signals fire on every change of state, also one made by setChecked(), not just on a
    // click. The older one carries a plain int, hence the cast in the other branch.
    connect(autoLoginCheck, &QCheckBox::checkStateChanged, this, &LoginWindow::onAutoLoginChanged);
#else
    connect(autoLoginCheck, &QCheckBox::stateChanged, this,
            [this](int state) { onAutoLoginChanged(static_cast<Qt::CheckState>(state)); });
#endif
    optionsRow->addWidget(autoLoginCheck);
    // Takes up the spare width, which keeps the check boxes at the left and the globe at the right
    // edge.
    optionsRow->addStretch();

    languageButton = new LanguageButton(QStringLiteral("🌐"), panel);
    languageButton->setObjectName(QStringLiteral("languageButton"));
    // Equal minimum and maximum fix the button at 45 x 38, whatever its size hint says.
    languageButton->setMinimumSize(45, 38);
    languageButton->setMaximumSize(45, 38);
    languageButton->setStyleSheet(Look::sheet(Styles::languageButton));
    connect(languageButton, &QPushButton::clicked, this, &LoginWindow::onLanguageButtonClicked);
    optionsRow->addWidget(languageButton);

    // Owned by the window: setMenu() below does not pass ownership to the button.
    languageMenu = new QMenu(this);
    languageMenu->setObjectName(QStringLiteral("languageMenu"));
    languageMenu->setStyleSheet(Look::sheet(Styles::menu));
    // Each language is named in its own script and not translated, so users find theirs whatever
    // language is showing. The labels are UTF-8; the codes are plain ASCII.
    const struct {
        const char *label;
        const char *code;
    } languages[] = {{"English", "en_US"}, {"中文", "zh_CN"}, {"繁體中文", "zh_TW"}, {"日本語", "ja_JP"}};
    // The current language is the checked entry, on screen and for a
    // screen reader ("English, checked"); applyLanguage moves the check.
    auto *languageGroup = new QActionGroup(languageMenu);
    languageGroup->setObjectName(QStringLiteral("languageGroup"));
    languageGroup->setExclusive(true);
    for (const auto &language : languages) {
        QAction *action = languageMenu->addAction(QString::fromUtf8(language.label));
        // The code travels with the action, so the one triggered() connection below serves all the
        // entries and nothing depends on the label.
        action->setData(QString::fromLatin1(language.code));
        action->setCheckable(true);
        // With currentLanguage "zh_TW" only the third entry is checked; a code that is not in the
        // table leaves them all unchecked.
        action->setChecked(currentLanguage == QLatin1String(language.code));
        languageGroup->addAction(action);
    }
    connect(languageMenu, &QMenu::triggered, this, &LoginWindow::onLanguageSelected);
    languageButton->setMenu(languageMenu);

    panelLayout->addLayout(optionsRow);

    loginButton = new QPushButton(translate(QStringLiteral("login")), panel);
    loginButton->setObjectName(QStringLiteral("loginButton"));
    loginButton->setMinimumHeight(50);
    loginButton->setStyleSheet(Look::sheet(Styles::loginButton));
    // Enter in a field does not log in; only the button does. With the
    // focus, the button is pressed by Space and by Enter (either key), so
    // the keyboard's way is Tab to Login, then Enter or Space.
    loginButton->setAutoDefault(true);
    connect(loginButton, &QPushButton::clicked, this, &LoginWindow::onLoginClicked);
    panelLayout->addWidget(loginButton);

    // Tab goes in reading order; the first field has the focus.
    const QList<QWidget *> tabOrder = {serverEdit,     usernameEdit,   passwordEdit, rememberPasswordCheck,
                                       autoLoginCheck, languageButton, loginButton};
    // Each call puts the second widget right after the first, so the pairs must run from the
    // front: seven widgets make six calls, from server and username to language button and login
    // button. A new control has to be added to the list at its place in the reading order.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));
    // If the window is not showing yet, Qt remembers the choice and gives the field the focus once
    // the window becomes active.
    serverEdit->setFocus(Qt::OtherFocusReason);
    // Runs once the fields, check boxes and buttons exist; errorLabel is assigned only below, so
    // this call must not depend on it.
    setAccessibleTexts();

    errorLabel = new QLabel(panel);
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    errorLabel->setAlignment(Qt::AlignCenter);
    errorLabel->setStyleSheet(Look::sheet(Styles::message));
    // An explicitly hidden label stays hidden when the page is shown, and takes no room in the
    // layout until it is shown itself.
    errorLabel->hide();
    panelLayout->addWidget(errorLabel);

    panelLayout->addStretch();

    pageLayout->addStretch();
    // The alignment keeps the panel at its preferred size instead of stretching it over the page,
    // and the equal stretches above and below centre it vertically.
    pageLayout->addWidget(panel, 0, Qt::AlignCenter);
    pageLayout->addStretch();
}
