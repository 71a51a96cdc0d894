#include "app/loginwindow.h"

#include "vms/cardaccessibility.h"
#include "vms/cardstyle.h"
#include "vms/elidedlabel.h"
#include "vms/vmlistbuilder.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QFrame *LoginWindow::buildVmCard(const QString &name, const QString &vmId)
{
    // Every widget is made inside its parent (the card inside the group of
    // cards it joins) and drawn by the cards' one style (vms/cardstyle.h),
    // set before it is first shown: no widget of a card is styled by the
    // style-sheet engine.
    auto *card = new QFrame(VmListBuilder::of(vmListContainer)->cardParent());
    card->setObjectName(QStringLiteral("vmCard_") + vmId);
    CardStyle::setPart(card, CardStyle::Part::Card);
    const QString status = translate(QStringLiteral("status_unknown"));
    CardAccessibility::setUpCard(card, name, status);

    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setSpacing(15);
    cardLayout->setContentsMargins(0, 0, 0, 0);

    auto *header = new QHBoxLayout;
    header->setSpacing(15);
    // The name comes from the server: shown as the text it is, never as
    // markup, and cut to the card's width when it is longer (whole in its
    // tooltip and for a screen reader).
    auto *nameLabel = new ElidedLabel(card);
    nameLabel->setText(name);
    nameLabel->setAccessibleName(name);
    nameLabel->setObjectName(QStringLiteral("vmNameLabel_") + vmId);
    CardStyle::setPart(nameLabel, CardStyle::Part::Name);
    header->addWidget(nameLabel);
    header->addStretch(0);

    auto *badge = new QLabel(status, card);
    badge->setObjectName(QStringLiteral("vmStatusLabel_") + vmId);
    CardStyle::setPart(badge, CardStyle::Part::Badge);
    header->addWidget(badge);
    vmStatusLabels.insert(vmId, badge);
    cardLayout->addLayout(header);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(15);
    const auto makeButton = [&](const char *objectPrefix, const char *key) {
        auto *button = new QPushButton(translate(QLatin1String(key)), card);
        button->setObjectName(QLatin1String(objectPrefix) + vmId);
        CardStyle::setPart(button, CardStyle::Part::Button);
        // A screen reader says which machine a button acts on: "Connect, Alpha desk".
        button->setAccessibleDescription(name);
        return button;
    };

    QPushButton *start = makeButton("vmStartButton_", "start");
    connect(start, &QPushButton::clicked, this, [this, vmId] { onVmStartClicked(vmId); });
    buttons->addWidget(start);
    vmStartButtons.insert(vmId, start);

    QPushButton *stop = makeButton("vmStopButton_", "stop");
    connect(stop, &QPushButton::clicked, this, [this, vmId] { onVmStopClicked(vmId); });
    buttons->addWidget(stop);

    QPushButton *restart = makeButton("vmRestartButton_", "restart");
    connect(restart, &QPushButton::clicked, this, [this, vmId] { onVmRestartClicked(vmId); });
    buttons->addWidget(restart);

    // Restore shows only once the server reports a restore point.
    QPushButton *restore = makeButton("vmRestoreButton_", "restore");
    restore->hide();
    vmRestoreButtons.insert(vmId, restore);
    connect(restore, &QPushButton::clicked, this, [this, vmId] { onVmRestoreClicked(vmId); });
    buttons->addWidget(restore);

    QPushButton *connectButton = makeButton("vmConnectButton_", "connect_vm");
    connect(connectButton, &QPushButton::clicked, this, [this, vmId] { onVmConnectClicked(vmId); });
    buttons->addWidget(connectButton);
    vmConnectButtons.insert(vmId, connectButton);

    cardLayout->addLayout(buttons);

    // The card's buttons come after those of the cards before it and before
    // the buttons of the bar below the list (made earlier, with the page).
    if (backButton) {
        QWidget::setTabOrder(connectButton, backButton);
        QWidget::setTabOrder(backButton, changePasswordButton);
        QWidget::setTabOrder(changePasswordButton, refreshButton);
    }
    return card;
}
