#ifndef VDI_QTTRANSLATION_H
#define VDI_QTTRANSLATION_H

#include <QString>
#include <QTranslator>

// Qt's own texts (a line edit's context menu, the standard buttons of a
// message box) in the window's language: Qt's translation of that language,
// installed in the application while it is the window's and taken out again
// for English. Looked for in Qt's translations folder, then in the
// "translations" folder beside the program (where the Windows build ships
// them). A language without one keeps Qt's English texts.
//
// One object lives as a child of the window, named "qtTranslation" (see
// app/helperof.h).
class QtTranslation : public QTranslator
{
    Q_OBJECT

public:
    // The name of Qt's translation of a language of the catalog
    // ("qtbase_ja" for "ja_JP"); empty for English and for a language Qt
    // has no translation of.
    static QString fileFor(const QString &language);

    // Makes Qt's texts those of the language.
    void use(const QString &language);

private:
    template <typename T, typename Owner> friend T *helperOf(Owner *owner);
    static constexpr char helperName[] = "qtTranslation";
    explicit QtTranslation(QObject *parent);

    QString file;
};

#endif // VDI_QTTRANSLATION_H
