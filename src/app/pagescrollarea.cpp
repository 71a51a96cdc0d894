#include "app/pagescrollarea.h"

#include "app/look.h"
#include "app/styles.h"

#include <QApplication>
#include <QScrollBar>

void styleScrollBarsOnly(QAbstractScrollArea *area)
{
    const QString sheet = Look::sheet(Styles::cardScroll);
    for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
        bar->setStyleSheet(sheet);
    auto *corner = new QWidget(area);
    corner->setObjectName(QStringLiteral("scrollCorner"));
    corner->setAttribute(Qt::WA_NoSystemBackground);
    area->setCornerWidget(corner);
}

PageScrollArea::PageScrollArea(const QString &contentName, QWidget *page) : QScrollArea(page)
{
    setObjectName(contentName + QStringLiteral("Scroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    styleScrollBarsOnly(this);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);

    auto *content = new QWidget(viewport());
    content->setObjectName(contentName);
    // The gradient is the central widget's: the page's sheet (or the
    // central widget's, inherited) would paint it again on the area and its
    // content, and on the content it would scroll along.
    for (QWidget *widget : {static_cast<QWidget *>(this), viewport(), content})
        widget->setAttribute(Qt::WA_NoSystemBackground);
    setWidget(content);
    // Which the area turned on: a content that fills its background would
    // count as opaque, and the gradient would not be painted behind it.
    content->setAutoFillBackground(false);

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && widget() && widget()->isAncestorOf(now))
            ensureWidgetVisible(now, 10, 10);
    });
}
