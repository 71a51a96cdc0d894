#include "launch/clientprocess.h"

#include <QProcess>

void stopClientProcess(QProcess *process)
{
    if (!process || process->state() != QProcess::Running)
        return;
    process->terminate();
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

void discardClientProcess(QProcess *&process)
{
    if (!process)
        return;
    stopClientProcess(process);
    delete process;
    process = nullptr;
}
