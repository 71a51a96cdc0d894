#include "vms/elidedlabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace {

const QChar ellipsis(0x2026);

// A tooltip shows text that looks like markup as rich text: the whole text
// goes in escaped, as rich text, so it shows as the characters it is.
QString plainToolTip(const QString &text)
{
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

int ElidedLabel::textWidth() const
{
    if (measuredWidth < 0 || measuredText != text()) {
        measuredText = text();
        measuredWidth = fontMetrics().horizontalAdvance(measuredText);
    }
    return measuredWidth;
}

QSize ElidedLabel::minimumSizeHint() const
{
    // As a QLabel measures itself, with the ellipsis in place of the text.
    QSize hint = QLabel::minimumSizeHint();
    const int ellipsisWidth = fontMetrics().horizontalAdvance(ellipsis);
    if (textWidth() > ellipsisWidth)
        hint.setWidth(hint.width() - textWidth() + ellipsisWidth);
    return hint;
}

bool ElidedLabel::isElided() const
{
    return textWidth() > contentsRect().width();
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    // What QLabel paints for one line of plain text, with the text cut.
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                          isEnabled(), shown, foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        measuredWidth = -1;
        // Before its first polish the label has neither its font nor its
        // size yet: its first resize, as it is shown, sets the tooltip, and
        // the text is measured once, in the font it shows in.
        if (testAttribute(Qt::WA_WState_Polished))
            updateToolTip();
    }
}

void ElidedLabel::updateToolTip()
{
    const QString tip = isElided() ? plainToolTip(text()) : QString();
    if (toolTip() != tip)
        setToolTip(tip);
}
