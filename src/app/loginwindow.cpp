#include "app/loginwindow.h"

#include "app/accessibilityevents.h"
#include "app/deferredpage.h"
#include "app/logging.h"
#include "app/look.h"
#include "app/screenfit.h"
#include "launch/clientprocess.h"
#include "net/transport.h"
#include "session/api.h"
#include "session/session.h"
#include "vms/cardstyle.h"

#include <QCheckBox>
#include <QIcon>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

// The compiled-in resources live in a static library; register them
// explicitly so ":/logo.png" is there for every program that links it.
static void registerResources()
{
    Q_INIT_RESOURCE(resources);
}

LoginWindow::LoginWindow(QWidget *parent) : QMainWindow(parent)
{
    registerResources();
    // Before any widget: a password field's text events are masked from
    // the first one on (the remembered password that fills it at start).
    AccessibilityEvents::install();
    qCDebug(lcApp) << "LoginWindow constructor called";
    initTranslations();
    // The look is chosen before anything is styled.
    Look::decide();

    // Every request goes through the client's own bounded transport.
    auto *transport = new BoundedNetworkAccessManager(this);
    // No answer's header block passes the bounds the reply check holds it to.
    transport->setHeaderBounds(maxHeaderBytes, maxHeaderFields);
    networkManager = transport;
    networkManager->setObjectName(QStringLiteral("networkManager"));
    // A session that expired leaves no remote-desktop client running.
    connect(SessionTracker::of(this), &SessionTracker::expired, this, [this] { stopClientProcess(rdpProcess); });

    setupUi();
    loadSettings();

    const bool autoLoginReady = autoLoginCheck->isChecked() && !serverEdit->text().trimmed().isEmpty() &&
                                !usernameEdit->text().trimmed().isEmpty() && !passwordEdit->text().isEmpty();
    if (autoLoginReady)
        QTimer::singleShot(500, this, [this] { onLoginClicked(); });
}

LoginWindow::~LoginWindow()
{
    discardClientProcess(rdpProcess);
}

void LoginWindow::setupUi()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);
    // The gradient as its sheet would paint it, without a sheet: one above
    // the machine list's cards would put each of them into the style-sheet
    // engine (vms/cardstyle.h).
    CardStyle::setPart(central, CardStyle::Part::Gradient);

    auto *layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    // Made inside their parents, so nothing is styled twice.
    stackedWidget = new QStackedWidget(central);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    layout->addWidget(stackedWidget);

    // The first page of a stack is shown as it is added, which polishes it
    // and lays it out; added while still empty, that is left to the
    // window's own show, at the window's size.
    auto *loginPage = new QWidget(stackedWidget);
    loginPage->setObjectName(QStringLiteral("loginPage"));
    stackedWidget->addWidget(loginPage);
    setupLoginPage(loginPage);

    // The machine list is made when it is first shown (after a login), not
    // before the window's first frame.
    auto *vmListPage = new DeferredPage([this](QWidget *page) { setupVmListPage(page); }, stackedWidget);
    vmListPage->setObjectName(QStringLiteral("vmListPage"));
    stackedWidget->addWidget(vmListPage);

    stackedWidget->setCurrentIndex(0);

    // The central widget paints the gradient over the whole window. The
    // stack and its pages cover exactly that rectangle and paint nothing
    // under it. Their children paint as before.
    for (QWidget *widget : {static_cast<QWidget *>(stackedWidget), loginPage, static_cast<QWidget *>(vmListPage)})
        widget->setAttribute(Qt::WA_NoSystemBackground);

    setWindowTitle(QStringLiteral("VDI Client"));
    setWindowIcon(QIcon(QStringLiteral(":/logo.png")));
    resize(600, 650);
    // 480 by 560, or as much as a small screen leaves.
    ScreenFit::keepMinimumOnScreen(this, QSize(480, 560));
}
