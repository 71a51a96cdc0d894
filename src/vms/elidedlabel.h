#ifndef VDI_ELIDEDLABEL_H
#define VDI_ELIDEDLABEL_H

#include <QLabel>

// A one-line plain-text label that never asks for more room than its
// ellipsis: while its text fits it paints exactly as a QLabel does; when it
// does not, it paints the text cut at the right with "…", again on every
// resize. text() keeps the whole text, and so does the tooltip while the
// text is cut. It has no meta-object of its own, so style sheets, tests and
// accessibility tools see a plain QLabel.
class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

    // Whether the text is cut at the current width.
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int textWidth() const;
    void updateToolTip();

    // The text's width in the current font, measured once per text and font.
    mutable QString measuredText;
    mutable int measuredWidth = -1;
};

#endif // VDI_ELIDEDLABEL_H
