#ifndef VDI_LOGINWINDOW_H
#define VDI_LOGINWINDOW_H

#include <QAction>
#include <QByteArray>
#include <QMainWindow>
#include <QMap>
#include <QNetworkReply>
#include <QProcess>
#include <QString>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QNetworkAccessManager;
class QPushButton;
class QStackedWidget;
class QTimer;
class QWidget;
struct ReplyCheck;
struct ReplyCheckOptions;

// Shutdown, restart and rollback of a machine (vms/power.cpp).
enum class PowerOperation { Shutdown, Restart, Rollback };

// The one window of the client. It holds every widget, all state and every
// slot; each subsystem folder implements the member functions of its own
// subsystem (app: frame and pages, i18n: catalog and language, settings:
// saved login form, session: requests, login, heartbeat, password change,
// vms: machine list and cards, launch: RDP file and the external client).
class LoginWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit LoginWindow(QWidget *parent = nullptr);
    ~LoginWindow() override;

private Q_SLOTS:
    void onLoginClicked();
    void onLoginReply(QNetworkReply *reply);
    void onLoginError(QNetworkReply::NetworkError error);
    void onLanguageButtonClicked();
    void onLanguageSelected(QAction *action);
    void onHealthCheckReply(QNetworkReply *reply, QString server, QString username, QString password);
    void onBackClicked();
    void onRefreshClicked();
    void onChangePasswordClicked();
    void onChangePasswordReply(QNetworkReply *reply);
    void onVmListReply(QNetworkReply *reply);
    void onVmStartClicked(QString vmId);
    void onVmStopClicked(QString vmId);
    void onVmRestartClicked(QString vmId);
    void onVmRestoreClicked(QString vmId);
    void onVmConnectClicked(QString vmId);
    void onVmRdpFileReply(QNetworkReply *reply, QString vmId);
    void onVmLoginReply(QNetworkReply *reply, QString vmId);
    void onVmStatusReply(QNetworkReply *reply, QString vmId);
    void onVmStartReply(QNetworkReply *reply, QString vmId);
    void onVmStopReply(QNetworkReply *reply, QString vmId);
    void onQVmRestartReply(QNetworkReply *reply, QString vmId);
    void onVmRestoreReply(QNetworkReply *reply, QString vmId);
    void onAutoLoginChanged(Qt::CheckState state);
    void fetchVmSnapshot(QString vmId);
    void onVmSnapshotReply(QNetworkReply *reply, QString vmId);
    void onRdpProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onRdpProcessErrorOccurred(QProcess::ProcessError error);

private:
    // app
    void setupUi();
    void setupLoginPage(QWidget *page);
    void setupVmListPage(QWidget *page);

    // i18n
    void initTranslations();
    QString translate(const QString &key) const;
    void applyLanguage(const QString &language);
    // The names a screen reader gives the controls whose text does not say
    // what they are (fields shown empty, the globe), in the current language.
    void setAccessibleTexts();

    // settings
    void loadSettings();
    void saveSettings();

    // session
    QString buildApiUrl(const QString &path) const;
    bool validateServerAddress(QString &address) const;
    void sendHealthCheck(const QString &server, const QString &username, const QString &password);
    void sendLoginRequest(const QString &server, const QString &username, const QString &password);
    void sendHeartbeat();
    void onHeartbeatReply(QNetworkReply *reply);
    void handleTokenExpired();
    // Gives the login button back (enabled, with its own text) and, with a
    // message key, shows that message on the login page's message line.
    // Every way a login attempt or a session ends goes through here.
    void releaseLoginForm(const QString &messageKey = QString());

    // vms
    void fetchVmList();
    QFrame *buildVmCard(const QString &name, const QString &vmId);
    void fetchVmStatus(const QString &vmId);
    void updateVmCardStatus(const QString &vmId, const QString &status);
    // At the end of a session: the cards of a list still being built go.
    void dropUnfinishedList();
    // Sends one power operation; its reply goes to the operation's slot,
    // whose body is onPowerReply.
    void sendPowerOperation(const QString &vmId, PowerOperation operation);
    void onPowerReply(QNetworkReply *reply, const QString &vmId, PowerOperation operation);

    // launch
    // The head both replies of a Connect (the RDP file, the machine login)
    // share: checks the reply into check; false, and the slot named slot
    // does nothing more, when the reply's session has ended, its token
    // expired (which ends the session) or a later Connect superseded it.
    bool checkConnectReply(QNetworkReply *reply, const ReplyCheckOptions &options, const char *slot,
                           const QString &vmId, ReplyCheck &check);
    // The message of a Connect that cannot go on.
    void showConnectFailure(QNetworkReply *reply);

    QLineEdit *serverEdit = nullptr;
    QLineEdit *usernameEdit = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QCheckBox *rememberPasswordCheck = nullptr;
    QCheckBox *autoLoginCheck = nullptr;
    QPushButton *languageButton = nullptr;
    QMenu *languageMenu = nullptr;
    QPushButton *loginButton = nullptr;
    QLabel *errorLabel = nullptr;
    QNetworkAccessManager *networkManager = nullptr;
    QLabel *loginTitleLabel = nullptr;
    QByteArray healthCheckBuffer;
    QByteArray vmListBuffer;
    QWidget *vmListContainer = nullptr;
    QPushButton *backButton = nullptr;
    QPushButton *refreshButton = nullptr;
    QPushButton *changePasswordButton = nullptr;
    QLabel *vmListTitleLabel = nullptr;
    QLabel *vmListStatusLabel = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QString serverAddress;
    QString authToken;
    QString currentUsername;
    QString currentLanguage = QStringLiteral("en_US");
    QMap<QString, QMap<QString, QString>> translations;
    QMap<QString, QLabel *> vmStatusLabels;
    QMap<QString, QByteArray> vmStatusBuffers;
    QMap<QString, QPushButton *> vmStartButtons;
    QMap<QString, QByteArray> vmStartBuffers;
    QMap<QString, QPushButton *> vmConnectButtons;
    QMap<QString, QPushButton *> vmRestoreButtons;
    QProcess *rdpProcess = nullptr;
    QTimer *heartbeatTimer = nullptr;
};

#endif // VDI_LOGINWINDOW_H
