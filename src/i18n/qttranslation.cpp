/*
 * Picks the Qt translation file for a language and swaps the contents of this one translator: take
 * it out, load the new file, install it again.
 */
#include "i18n/qttranslation.h"

#include "app/logging.h"

#include <QCoreApplication>
#include <QLibraryInfo>

QtTranslation::QtTranslation(QObject *parent) : QTranslator(parent) {}

QString QtTranslation::fileFor(const QString &language)
{
    if (language == QLatin1String("zh_CN") || language == QLatin1String("zh_TW"))
        return QLatin1String("qtbase_") + language;
    if (language == QLatin1String("ja_JP"))
        return QStringLiteral("qtbase_ja");
    return QString();
}

void QtTranslation::use(const QString &language)
{
    const QString wanted = fileFor(language);
    // The file name is empty at first, so a start in English ends here.
    if (wanted == file)
        return;
    // Taking the translation out or putting one in tells every widget to
    // translate its Qt texts again.
    QCoreApplication::removeTranslator(this);
    // Recorded before the search: a file that is not found is not looked for again until a
    // language with another file name has been used in between.
    file = wanted;
    if (file.isEmpty())
        return;
    const QString folders[] = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                               QCoreApplication::applicationDirPath() + QLatin1String("/translations")};
    for (const QString &folder : folders) {
        if (load(file, folder)) {
            QCoreApplication::installTranslator(this);
            return;
        }
    }
    qCDebug(lcApp) << "QtTranslation: not found, Qt's texts stay English, file =" << file;
}
