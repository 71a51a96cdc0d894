#include "app/languagebutton.h"

#include <QFontInfo>
#include <QImage>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

// The picture is the emoji font's bitmap of the globe: 136 x 128 pixels, the
// font's line height; the font draws it scaled to the font's pixel size.
const QImage &globeImage()
{
    static const QImage image(QStringLiteral(":/globe.png"));
    return image;
}

constexpr qreal globeLineHeight = 128;

} // namespace

QRectF LanguageButton::globeRect() const
{
    const QImage &image = globeImage();
    const qreal scale = QFontInfo(font()).pixelSize() / globeLineHeight;
    QRectF rect(0, 0, image.width() * scale, image.height() * scale);
    // Where the emoji font puts it on Linux: sitting on the text's baseline,
    // it comes out a little left of and below the centre.
    rect.moveCenter(QRectF(this->rect()).center() + QPointF(-0.05 * rect.width(), 0.06 * rect.height()));
    return rect;
}

QSize LanguageButton::sizeHint() const
{
    // A push button's hint for the globe as its content, without measuring
    // the text.
    ensurePolished();
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    const QSize content = globeRect().size().toSize();
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
}

void LanguageButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(globeRect(), globeImage());
}
