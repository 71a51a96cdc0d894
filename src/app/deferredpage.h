#ifndef VDI_DEFERREDPAGE_H
#define VDI_DEFERREDPAGE_H

#include <QWidget>

#include <functional>
#include <utility>

// A page of the window's stack whose widgets are made the first time it is
// shown, just before it appears: the window's first frame does not wait for
// a page the user has not opened yet. Until then the page is empty.
//
// It has no meta-object of its own, so style sheets see a plain QWidget, as
// they did when the page was one.
class DeferredPage : public QWidget
{
public:
    using Builder = std::function<void(QWidget *page)>;

    DeferredPage(Builder builder, QWidget *parent) : QWidget(parent), builder(std::move(builder)) {}

    // Makes the page's widgets now, unless they are there already.
    void build()
    {
        if (!builder)
            return;
        // Cleared first: whatever the builder does, it runs once.
        const Builder run = std::move(builder);
        builder = nullptr;
        run(this);
    }

    void setVisible(bool visible) override
    {
        if (visible)
            build();
        QWidget::setVisible(visible);
    }

private:
    Builder builder;
};

#endif // VDI_DEFERREDPAGE_H
