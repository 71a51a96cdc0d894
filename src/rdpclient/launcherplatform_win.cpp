#include "rdpclient/launcherplatform.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWinEventNotifier>

#include <cstdio>
#include <vector>

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <wincrypt.h>
#include <shellapi.h>
#include <tlhelp32.h>
// clang-format on

namespace {

// Kept open for the launcher's whole life: when the launcher ends, however it
// ends, the last handle goes and the system ends every process of the job.
HANDLE launcherJob = nullptr;

// QProcess::terminate() of the window posts WM_CLOSE to the launcher's main
// thread (and to its top-level windows, where a message box answers it).
class CloseRequestFilter : public QAbstractNativeEventFilter
{
public:
    explicit CloseRequestFilter(StopRequests *requests) : requests(requests) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->hwnd != nullptr || msg->message != WM_CLOSE)
            return false;
        Q_EMIT requests->requested();
        return true;
    }

private:
    StopRequests *requests;
};

quint64 creationTime(HANDLE process)
{
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (quint64{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// The window that started the launcher, opened to wait for its end; null
// when it is not known (its id taken by a younger process means it is gone).
HANDLE openParent()
{
    const DWORD self = GetCurrentProcessId();
    DWORD parentId = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return nullptr;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parentId = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    if (parentId == 0)
        return nullptr;
    HANDLE parent = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId);
    if (!parent)
        return nullptr;
    const quint64 parentCreated = creationTime(parent);
    if (parentCreated == 0 || parentCreated > creationTime(GetCurrentProcess())) {
        CloseHandle(parent);
        return nullptr;
    }
    return parent;
}

// The user's own SID, of the launcher's token.
std::vector<char> tokenUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        buffer.clear();
    CloseHandle(token);
    return buffer;
}

// An access list of one entry, full access for the user, inherited by
// every file and folder inside, and none inherited from above.
bool restrictToUser(const QString &path)
{
    std::vector<char> user = tokenUser();
    if (user.empty())
        return false;
    EXPLICIT_ACCESS_W access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid);
    PACL acl = nullptr;
    if (SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS)
        return false;
    std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const DWORD result = SetNamedSecurityInfoW(native.data(), SE_FILE_OBJECT,
                                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                               nullptr, acl, nullptr);
    LocalFree(acl);
    return result == ERROR_SUCCESS;
}

// The certificate authorities of the system's (and the user's) trusted
// roots, as PEM, the form OpenSSL reads.
bool writeSystemRoots(const QString &path)
{
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return false;
    QByteArray pem;
    for (PCCERT_CONTEXT certificate = CertEnumCertificatesInStore(store, nullptr); certificate;
         certificate = CertEnumCertificatesInStore(store, certificate)) {
        const QByteArray der(reinterpret_cast<const char *>(certificate->pbCertEncoded),
                             qsizetype(certificate->cbCertEncoded));
        pem += "-----BEGIN CERTIFICATE-----\n";
        const QByteArray base64 = der.toBase64();
        for (qsizetype i = 0; i < base64.size(); i += 64)
            pem += base64.mid(i, 64) + '\n';
        pem += "-----END CERTIFICATE-----\n";
    }
    CertCloseStore(store, 0);
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(pem) == pem.size() && file.commit();
}

} // namespace

struct StopRequests::Watch {
    std::unique_ptr<CloseRequestFilter> filter;
    HANDLE parent = nullptr;
    QWinEventNotifier *parentEnd = nullptr;
};

const int LauncherPlatform::clientStopMs = 500;

QStringList LauncherPlatform::takeArguments(int, char **)
{
    // The wide command line, as the window wrote it.
    QStringList arguments;
    LPWSTR line = GetCommandLineW();
    int count = 0;
    LPWSTR *words = CommandLineToArgvW(line, &count);
    if (!words)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.append(QString::fromWCharArray(words[i]));
    LocalFree(words);
    // The window hands the password over on the standard input; a start by
    // hand may name it with "/p:". Its value is overwritten in the process's
    // command line, the one other programs read, as on Linux.
    for (wchar_t *at = line; *at; ++at) {
        const wchar_t before = at == line ? L' ' : at[-1];
        if ((before != L' ' && before != L'\t' && before != L'"') || at[0] != L'/' || at[1] != L'p' || at[2] != L':')
            continue;
        for (wchar_t *value = at + 3;
             *value && *value != L'"' && (before == L'"' || (*value != L' ' && *value != L'\t')); ++value)
            *value = L'*';
    }
    return arguments;
}

void LauncherPlatform::prepareLauncher()
{
    launcherJob = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!launcherJob ||
        !SetInformationJobObject(launcherJob, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(launcherJob, GetCurrentProcess())) {
        std::fprintf(stderr, "vorel-client: no job object for FreeRDP (error %lu): it may outlive the launcher\n",
                     GetLastError());
        std::fflush(stderr);
    }
}

QString LauncherPlatform::freeRdpProgram()
{
    // Ours, beside the launcher; never one of the PATH.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/wfreerdp.exe");
    return QFileInfo(path).isFile() ? path : QString();
}

QString LauncherPlatform::noClientMessageKey()
{
    return QStringLiteral("rdp_no_client_windows");
}

QString LauncherPlatform::freeRdpMissing()
{
    return QStringLiteral("no wfreerdp.exe beside the launcher");
}

bool LauncherPlatform::prepareClient(QProcess &client, const QString &privateFolder, QString &problem)
{
    // The launcher's job holds FreeRDP too: a process belongs to its
    // parent's job. Here only OpenSSL's folders are set.
    QProcessEnvironment environment = client.processEnvironment();
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    const QString programFolder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    environment.insert(QStringLiteral("OPENSSL_CONF"), programFolder + QStringLiteral("\\openssl.cnf"));
    environment.insert(QStringLiteral("OPENSSL_MODULES"), programFolder);
    environment.insert(QStringLiteral("OPENSSL_ENGINES"), programFolder);
    environment.insert(QStringLiteral("SSL_CERT_DIR"),
                       QDir::toNativeSeparators(privateFolder + QStringLiteral("/no-certificate-folder")));
    if (environment.value(QStringLiteral("SSL_CERT_FILE")).isEmpty()) {
        const QString roots = privateFolder + QStringLiteral("/system-roots.pem");
        if (!writeSystemRoots(roots)) {
            problem = QStringLiteral("the system's trusted certificate authorities cannot be written for FreeRDP");
            return false;
        }
        environment.insert(QStringLiteral("SSL_CERT_FILE"), QDir::toNativeSeparators(roots));
    }
    client.setProcessEnvironment(environment);
    return true;
}

SessionOutcome LauncherPlatform::outcomeOfClientExit(int exitCode, bool normalExit, bool stopRequested)
{
    return outcomeOfWindowsExit(quint32(exitCode), normalExit, stopRequested);
}

QString LauncherPlatform::exitCodeText(int exitCode)
{
    return QStringLiteral("0x%1").arg(quint32(exitCode), 8, 16, QLatin1Char('0'));
}

QString LauncherPlatform::makePrivateFolder()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/vdi-client-rdp");
    if (!QDir().mkpath(folder) || !restrictToUser(folder))
        return QString();
    return folder;
}

bool LauncherPlatform::processMayRun(qint64 pid)
{
    if (pid <= 0 || pid > qint64{0xFFFFFFFF})
        return true;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

StopRequests::StopRequests(QObject *parent) : QObject(parent), watch(std::make_unique<Watch>())
{
    watch->filter = std::make_unique<CloseRequestFilter>(this);
    QCoreApplication::instance()->installNativeEventFilter(watch->filter.get());
    // A window that ends without stopping its client (killed, crashed) ends
    // the session too, as its own stop would.
    watch->parent = openParent();
    if (watch->parent) {
        watch->parentEnd = new QWinEventNotifier(watch->parent, this);
        connect(watch->parentEnd, &QWinEventNotifier::activated, this, [this] {
            watch->parentEnd->setEnabled(false);
            Q_EMIT requested();
        });
    }
}

StopRequests::~StopRequests()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(watch->filter.get());
    delete watch->parentEnd;
    if (watch->parent)
        CloseHandle(watch->parent);
}
