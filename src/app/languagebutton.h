#ifndef VDI_LANGUAGEBUTTON_H
#define VDI_LANGUAGEBUTTON_H

#include <QPushButton>

// The globe button. Its text is the globe character (what a screen reader
// and the tests see), but the globe is drawn from an image of it (the colour
// emoji's own picture, ":/globe.png"), at the size and place the emoji font
// gives it on Linux: so it looks the same with any fonts, and its text is
// never shaped. (Under Wine, shaping it reached a bitmap-only colour font
// that Qt's GDI font engine crashes on, and with Qt 6.8 it came out empty.)
//
// Its style sheet sets "qproperty-alignment"; a plain push button has no
// such property (Qt then warns at every polish), so this one carries it. The
// globe is centred either way.
class LanguageButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)

public:
    explicit LanguageButton(const QString &text, QWidget *parent = nullptr) : QPushButton(text, parent) {}

    Qt::Alignment alignment() const { return textAlignment; }
    void setAlignment(Qt::Alignment alignment) { textAlignment = alignment; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Where the globe is drawn, for the button's font (its style sheet's
    // font size).
    QRectF globeRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Alignment textAlignment = Qt::AlignCenter;
};

#endif // VDI_LANGUAGEBUTTON_H
