#include "app/loginwindow.h"

#include "app/logging.h"
#include "settings/loginsettings.h"
#include "settings/secretstore.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>

namespace StoredPassword {

QString read(const QString &stored)
{
    const std::string value = stored.toStdString();
    if (!SecretStore::isProtected(value))
        return stored;
    if (const auto secret = SecretStore::unprotect(value))
        return QString::fromStdString(*secret);
    qCDebug(lcSettings) << "loadSettings: stored password cannot be unprotected";
    return QString();
}

std::optional<QString> protect(const QString &password)
{
    if (const auto value = SecretStore::protect(password.toStdString()))
        return QString::fromStdString(*value);
    return std::nullopt;
}

bool isProtected(const QString &stored)
{
    return SecretStore::isProtected(stored.toStdString());
}

} // namespace StoredPassword

namespace {

// Writes a value only where the store holds another one or none, so a save
// that changes nothing (the one at every start, as a rule) writes no file.
// The store gives back a flag written earlier as its text.
void storeValue(QSettings &settings, const QString &key, const QVariant &value)
{
    const QVariant held = settings.value(key);
    const bool same = held == value || (held.typeId() == QMetaType::QString && held.toString() == value.toString());
    if (!same)
        settings.setValue(key, value);
}

} // namespace

void LoginWindow::loadSettings()
{
    QString server;
    QString username;
    QString password;
    bool rememberPassword = false;
    bool autoLogin = false;
    QString language;
    {
        QSettings settings(QStringLiteral("VDIClient"), QStringLiteral("Login"));
        server = settings.value(QStringLiteral("server"), QString()).toString();
        username = settings.value(QStringLiteral("username"), QString()).toString();
        password = StoredPassword::read(settings.value(QStringLiteral("password"), QString()).toString());
        rememberPassword = settings.value(QStringLiteral("rememberPassword"), false).toBool();
        autoLogin = settings.value(QStringLiteral("autoLogin"), false).toBool();
        language = settings.value(QStringLiteral("language"), QStringLiteral("en_US")).toString();
    }

    if (!server.isEmpty())
        serverEdit->setText(server);
    if (!username.isEmpty())
        usernameEdit->setText(username);
    if (!password.isEmpty() && rememberPassword)
        passwordEdit->setText(password);
    rememberPasswordCheck->setChecked(rememberPassword);
    // Turning the box on saves the form at once (onAutoLoginChanged).
    autoLoginCheck->setChecked(autoLogin);
    if (!language.isEmpty())
        applyLanguage(language);
}

void LoginWindow::saveSettings()
{
    QSettings settings(QStringLiteral("VDIClient"), QStringLiteral("Login"));
    const QString server = serverEdit->text().trimmed();
    const QString username = usernameEdit->text().trimmed();
    const QString password = passwordEdit->text();
    const bool rememberPassword = rememberPasswordCheck->isChecked();
    const bool autoLogin = autoLoginCheck->isChecked();

    storeValue(settings, QStringLiteral("server"), server);
    storeValue(settings, QStringLiteral("username"), username);
    if (rememberPassword) {
        if (const auto stored = StoredPassword::protect(password)) {
            settings.setValue(QStringLiteral("password"), *stored);
        } else {
            // Never store the password in clear. A protected value already
            // there is kept: its key may become readable again; a clear-text
            // one from an earlier version is removed.
            qCDebug(lcSettings) << "saveSettings: password cannot be protected, not stored";
            if (!StoredPassword::isProtected(settings.value(QStringLiteral("password")).toString()))
                settings.remove(QStringLiteral("password"));
        }
    } else {
        settings.remove(QStringLiteral("password"));
    }
    storeValue(settings, QStringLiteral("rememberPassword"), rememberPassword);
    storeValue(settings, QStringLiteral("autoLogin"), autoLogin);
    storeValue(settings, QStringLiteral("language"), currentLanguage);
    settings.sync();
}

void LoginWindow::onAutoLoginChanged(Qt::CheckState state)
{
    Q_UNUSED(state);
    saveSettings();
}
