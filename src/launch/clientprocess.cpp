#include "launch/clientprocess.h"

#include <QDeadlineTimer>
#include <QProcess>

void stopClientProcess(QProcess *process)
{
    if (!process || process->state() != QProcess::Running)
        return;
    // One budget for the whole stop: the window never waits longer, however
    // the client answers the request to terminate.
    const QDeadlineTimer budget(stopBudgetMs);
    process->terminate();
    if (process->waitForFinished(stopBudgetMs - killReserveMs))
        return;
    process->kill();
    process->waitForFinished(int(qMax<qint64>(0, budget.remainingTime())));
}

void discardClientProcess(QProcess *&process)
{
    if (!process)
        return;
    stopClientProcess(process);
    delete process;
    process = nullptr;
}
