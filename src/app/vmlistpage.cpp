#include "app/loginwindow.h"

#include "app/cardscrollarea.h"
#include "app/look.h"
#include "app/pagescrollarea.h"
#include "app/styles.h"
#include "vms/cardstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The parent owns the button; the caller still has to connect it and add it to a layout.
QPushButton *makeListButton(const QString &objectName, const QString &text, const QString &sheet, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setStyleSheet(sheet);
    return button;
}

} // namespace

void LoginWindow::setupVmListPage(QWidget *page)
{
    auto *outerLayout = new QVBoxLayout(page);
    outerLayout->setSpacing(0);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    // No sheet on the page, the panel, the scroll area or the container:
    // a sheet there would put every card below into the style-sheet engine
    // (vms/cardstyle.h). The gradient is the central widget's.
    // The page scrolls when the window is too low even for the title and
    // the button bar (the cards scroll on their own first).
    auto *scroll = new PageScrollArea(QStringLiteral("vmListPageContent"), page);
    outerLayout->addWidget(scroll);
    QWidget *content = scroll->content();
    auto *pageLayout = new QVBoxLayout(content);
    pageLayout->setSpacing(0);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    // Every widget is made inside its parent, so it is styled once, with
    // the sheets above it already in place. The panel looks as under its
    // sheet, drawn by the cards' style.
    auto *panel = new QWidget(content);
    panel->setObjectName(QStringLiteral("vmListPanel"));
    CardStyle::setPart(panel, CardStyle::Part::Panel);
    panel->setMaximumWidth(800);

    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setSpacing(25);
    panelLayout->setContentsMargins(40, 40, 40, 40);

    vmListTitleLabel = new QLabel(translate(QStringLiteral("vm_list_title")), panel);
    vmListTitleLabel->setObjectName(QStringLiteral("vmListTitleLabel"));
    vmListTitleLabel->setAlignment(Qt::AlignCenter);
    vmListTitleLabel->setStyleSheet(Look::sheet(Styles::title));
    panelLayout->addWidget(vmListTitleLabel);

    // The container scrolls when its cards do not fit the screen; while they
    // fit, the scroll area is invisible.
    auto *cardScroll = new CardScrollArea(panel);
    cardScroll->setObjectName(QStringLiteral("vmListScrollArea"));

    vmListContainer = new QWidget(cardScroll->viewport());
    vmListContainer->setObjectName(QStringLiteral("vmListContainer"));
    CardStyle::setPart(vmListContainer, CardStyle::Part::Container);
    auto *containerLayout = new QVBoxLayout(vmListContainer);
    containerLayout->setSpacing(15);
    containerLayout->setContentsMargins(20, 20, 20, 20);

    cardScroll->setWidget(vmListContainer);
    panelLayout->addWidget(cardScroll);

    auto *buttonBar = new QWidget(panel);
    buttonBar->setObjectName(QStringLiteral("vmListButtonBar"));
    buttonBar->setStyleSheet(Look::sheet(Styles::box));
    auto *barLayout = new QVBoxLayout(buttonBar);
    barLayout->setSpacing(15);
    barLayout->setContentsMargins(20, 20, 20, 20);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(15);
    const QString buttonSheet = Look::sheet(Styles::listButton);

    backButton =
        makeListButton(QStringLiteral("backButton"), translate(QStringLiteral("back")), buttonSheet, buttonBar);
    connect(backButton, &QPushButton::clicked, this, &LoginWindow::onBackClicked);
    buttonRow->addWidget(backButton);

    changePasswordButton = makeListButton(QStringLiteral("changePasswordButton"),
                                          translate(QStringLiteral("change_password")), buttonSheet, buttonBar);
    connect(changePasswordButton, &QPushButton::clicked, this, &LoginWindow::onChangePasswordClicked);
    buttonRow->addWidget(changePasswordButton);

    buttonRow->addStretch();

    refreshButton =
        makeListButton(QStringLiteral("refreshButton"), translate(QStringLiteral("refresh")), buttonSheet, buttonBar);
    connect(refreshButton, &QPushButton::clicked, this, &LoginWindow::onRefreshClicked);
    buttonRow->addWidget(refreshButton);

    barLayout->addLayout(buttonRow);
    panelLayout->addWidget(buttonBar);

    vmListStatusLabel = new QLabel(panel);
    vmListStatusLabel->setObjectName(QStringLiteral("vmListStatusLabel"));
    vmListStatusLabel->setAlignment(Qt::AlignCenter);
    vmListStatusLabel->setStyleSheet(Look::sheet(Styles::status));
    vmListStatusLabel->hide();
    panelLayout->addWidget(vmListStatusLabel);

    pageLayout->addStretch();
    pageLayout->addWidget(panel, 0, Qt::AlignCenter);
    pageLayout->addStretch();
}
