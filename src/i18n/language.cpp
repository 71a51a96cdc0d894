/*
 * Switches the window's language while it runs. A choice in the menu reaches applyLanguage through
 * the action's data; it stores the code in currentLanguage first, because every translate call
 * after it reads that member. The widgets then get their texts anew and the settings are saved.
 * The table that translate searches is filled by initTranslations, so until that has run the keys
 * themselves come back.
 */
#include "app/loginwindow.h"

#include "app/helperof.h"
#include "i18n/catalog.h"
#include "i18n/qttranslation.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

void LoginWindow::initTranslations()
{
    translations = Catalog::build();
}

QString LoginWindow::translate(const QString &key) const
{
    return Catalog::lookup(translations, currentLanguage, key);
}

// The names are plain strings in the language of the moment and do not follow a later change, so
// applyLanguage calls this again each time.
void LoginWindow::setAccessibleTexts()
{
    serverEdit->setAccessibleName(translate(QStringLiteral("server")));
    usernameEdit->setAccessibleName(translate(QStringLiteral("username")));
    passwordEdit->setAccessibleName(translate(QStringLiteral("password")));
    // Named like the menu it opens, not after its sign.
    const QString language = translate(QStringLiteral("language"));
    languageButton->setAccessibleName(language);
    languageMenu->setAccessibleName(language);
}

void LoginWindow::onLanguageButtonClicked()
{
    languageButton->showMenu();
}

void LoginWindow::onLanguageSelected(QAction *action)
{
    applyLanguage(action->data().toString());
}

void LoginWindow::applyLanguage(const QString &language)
{
    currentLanguage = language;
    // The check marks follow the language itself, so they are also right when the call does not
    // come from a click in the menu.
    for (QAction *action : languageMenu->actions())
        action->setChecked(action->data().toString() == language);
    helperOf<QtTranslation>(this)->use(language);

    loginTitleLabel->setText(translate(QStringLiteral("title")));
    serverEdit->setPlaceholderText(translate(QStringLiteral("server")));
    usernameEdit->setPlaceholderText(translate(QStringLiteral("username")));
    passwordEdit->setPlaceholderText(translate(QStringLiteral("password")));
    rememberPasswordCheck->setText(translate(QStringLiteral("remember_password")));
    autoLoginCheck->setText(translate(QStringLiteral("auto_login")));
    loginButton->setText(translate(QStringLiteral("login")));
    setAccessibleTexts();
    // The list page takes the language it is made in, when it is first shown.
    if (vmListTitleLabel) {
        // The title label stands for the whole page: setupVmListPage makes it and these three
        // buttons in one call.
        vmListTitleLabel->setText(translate(QStringLiteral("vm_list_title")));
        backButton->setText(translate(QStringLiteral("back")));
        changePasswordButton->setText(translate(QStringLiteral("change_password")));
        refreshButton->setText(translate(QStringLiteral("refresh")));
    }

    const QString connectText = translate(QStringLiteral("connect"));
    for (QPushButton *button : std::as_const(vmConnectButtons)) {
        if (button)
            button->setText(connectText);
    }

    // There is no early return for a language already in use, so each call writes the settings.
    saveSettings();
}
