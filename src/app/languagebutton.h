#ifndef VDI_LANGUAGEBUTTON_H
#define VDI_LANGUAGEBUTTON_H

#include <QPushButton>

// The globe button. Its style sheet sets "qproperty-alignment"; a plain push
// button has no such property (Qt then warns at every polish), so this one
// carries it. The globe is centred either way.
class LanguageButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)

public:
    explicit LanguageButton(const QString &text, QWidget *parent = nullptr) : QPushButton(text, parent) {}

    Qt::Alignment alignment() const { return textAlignment; }
    void setAlignment(Qt::Alignment alignment) { textAlignment = alignment; }

private:
    Qt::Alignment textAlignment = Qt::AlignCenter;
};

#endif // VDI_LANGUAGEBUTTON_H
