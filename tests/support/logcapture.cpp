/*
 * Puts its own handler in Qt's message chain while at least one LogCapture exists. All instances
 * share the one list and mutex below, so lines() of a nested capture also returns what was logged
 * before it was made, and clear() empties the list for all of them.
 */
#include "logcapture.h"

#include <QMutex>
#include <QtGlobal>

#include <cstdio>

namespace {

QMutex mutex;
QStringList captured;
QtMessageHandler previous = nullptr;
int active = 0;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line =
        QString::fromLatin1(context.category ? context.category : "default") + QLatin1String(": ") + message;
    {
        // Held just for the append; the previous handler runs without the lock.
        QMutexLocker lock(&mutex);
        captured.append(line);
    }
    if (qEnvironmentVariableIntValue("VDI_TEST_ECHO_LOG") || type >= QtWarningMsg) {
        if (previous)
            previous(type, context, message);
    }
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&mutex);
    // Only the outermost capture installs the handler. A second install would store this handler
    // as its own predecessor and make it call itself.
    if (active++ == 0) {
        captured.clear();
        previous = qInstallMessageHandler(handler);
    }
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&mutex);
    if (--active == 0)
        qInstallMessageHandler(previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&mutex);
    return captured;
}

bool LogCapture::contains(const QString &text) const
{
    return !matching(text).isEmpty();
}

QStringList LogCapture::matching(const QString &text) const
{
    QMutexLocker lock(&mutex);
    QStringList found;
    for (const QString &line : std::as_const(captured)) {
        if (line.contains(text))
            found.append(line);
    }
    return found;
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex);
    captured.clear();
}
