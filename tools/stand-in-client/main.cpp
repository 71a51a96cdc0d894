// Stand-in for the remote-desktop client.
//
// Every run appends one line of JSON to the file named by VDI_STANDIN_RECORD
// (when set): {"pid", "program" (as started, argv[0]), "arguments",
// "workingDirectory", "rdpFile", "rdpContent", "mode"}. "rdpFile" is the first argument that names an
// existing file and "rdpContent" its content (both empty when none does).
//
// VDI_STANDIN_MODE:
//   "exit"        exit 0 at once
//   "stay"        keep running until terminated
//   "crash"       abort
//   "ignore-term" ignore the terminate request, keep running until killed
//   (On Windows the terminate request is the close message QProcess posts to
//   the program's main thread, and "crash" ends with the status of a failed
//   run-time check, as an abort there does.)
//   unset         show a small window saying that it is a stand-in and that
//                 no connection was made, naming the machine of the RDP
//                 file's "full address:s:" line, with a Close button; without a
//                 display (offscreen, minimal, none) behave as "exit"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <csignal>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>

#include <windows.h>

#include <shellapi.h>
#endif

namespace {

// The command line, program first. On Windows argv holds the arguments in
// the ANSI code page, where any character outside it has become "?": the
// wide command line is read instead (split by CommandLineToArgvW, the rule
// QProcess quotes its arguments for).
QStringList commandLineOf(int argc, char **argv)
{
    QStringList commandLine;
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide) {
        for (int i = 0; i < count; ++i)
            commandLine.append(QString::fromWCharArray(wide[i]));
        LocalFree(wide);
    }
#else
    for (int i = 0; i < argc; ++i)
        commandLine.append(QString::fromLocal8Bit(argv[i]));
#endif
    return commandLine;
}

QString rdpFileOf(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (QFileInfo(argument).isFile())
            return argument;
    }
    return QString();
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void record(const QString &program, const QStringList &arguments, const QString &rdpFile, const QByteArray &content,
            const QString &mode)
{
    const QString recordPath = qEnvironmentVariable("VDI_STANDIN_RECORD");
    if (recordPath.isEmpty())
        return;
    QJsonObject entry;
    entry.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    entry.insert(QStringLiteral("program"), program);
    entry.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(arguments));
    entry.insert(QStringLiteral("workingDirectory"), QDir::currentPath());
    entry.insert(QStringLiteral("rdpFile"), rdpFile);
    entry.insert(QStringLiteral("rdpContent"), QString::fromUtf8(content));
    entry.insert(QStringLiteral("mode"), mode);
    QFile file(recordPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

// The machine the RDP file points at: the value of its "full address:s:" line.
QString machineOf(const QByteArray &content)
{
    const QString prefix = QStringLiteral("full address:s:");
    const QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(prefix, Qt::CaseInsensitive))
            return trimmed.mid(prefix.size());
    }
    return QString();
}

bool hasDisplay()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal")))
        return false;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (platform.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
#endif
    return true;
}

int runWindow(int argc, char **argv, const QString &machine)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Remote-desktop stand-in"));
    auto *layout = new QVBoxLayout(&window);
    // The stand-in connects nowhere: it says so, so nobody takes it for a
    // remote desktop.
    const QString stated = QStringLiteral("This is the test stand-in for the remote-desktop client.\n"
                                          "No connection was made.");
    auto *label = new QLabel(
        machine.isEmpty() ? stated : stated + QStringLiteral("\nThe RDP file names the machine %1.").arg(machine));
    label->setObjectName(QStringLiteral("machineLabel"));
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    QObject::connect(close, &QPushButton::clicked, &window, &QWidget::close);
    layout->addWidget(label);
    layout->addWidget(close);
    window.resize(360, 120);
    window.show();
    return app.exec();
}

#ifdef Q_OS_WIN
// The close message that QProcess::terminate posts to the main thread ends
// the program, unless it is told to ignore it.
class CloseRequestFilter : public QAbstractNativeEventFilter
{
public:
    explicit CloseRequestFilter(bool ignore) : ignore(ignore) {}
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->hwnd != nullptr || msg->message != WM_CLOSE)
            return false;
        if (!ignore)
            QCoreApplication::quit();
        return true;
    }

private:
    bool ignore;
};
#endif

} // namespace

int main(int argc, char **argv)
{
    const QStringList commandLine = commandLineOf(argc, argv);
    const QString program = commandLine.value(0);
    const QStringList arguments = commandLine.mid(1);
    const QString rdpFile = rdpFileOf(arguments);
    const QByteArray content = contentOf(rdpFile);
    QString mode = qEnvironmentVariable("VDI_STANDIN_MODE");
    const bool interactive = mode.isEmpty() && hasDisplay();
    if (mode.isEmpty() && !interactive)
        mode = QStringLiteral("exit");

    if (mode == QLatin1String("ignore-term")) {
#ifdef SIGTERM
        std::signal(SIGTERM, SIG_IGN);
#endif
    }

#ifdef Q_OS_WIN
    // The thread's message queue exists before the record: a close message
    // posted as soon as the record is seen is kept for the event loop.
    MSG peek;
    PeekMessageW(&peek, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
#endif

    // Recorded after the signal set-up, so a test that sees the record may
    // terminate the stand-in at once.
    record(program, arguments, rdpFile, content, interactive ? QStringLiteral("window") : mode);

    if (interactive)
        return runWindow(argc, argv, machineOf(content));
    if (mode == QLatin1String("crash")) {
#ifdef Q_OS_WIN
        TerminateProcess(GetCurrentProcess(), 0xC0000409);
#endif
        std::abort();
    }
    if (mode == QLatin1String("stay") || mode == QLatin1String("ignore-term")) {
        QCoreApplication app(argc, argv);
#ifdef Q_OS_WIN
        CloseRequestFilter filter(mode == QLatin1String("ignore-term"));
        app.installNativeEventFilter(&filter);
#endif
        return app.exec();
    }
    return 0;
}
