#ifndef VDI_CLIENTPROCESS_H
#define VDI_CLIENTPROCESS_H

class QProcess;

// The longest the window waits for a client to stop, in all, and the part
// of it kept for the end of a client that had to be killed.
inline constexpr int stopBudgetMs = 3000;
inline constexpr int killReserveMs = 500;

// Stops a running client: asks it to terminate, waits for it, and kills it
// if it has not finished in time; the whole stop waits at most stopBudgetMs.
// A process that is not running is left alone. The object itself is not
// deleted.
void stopClientProcess(QProcess *process);

// Stops the client as above, deletes its object and sets the pointer to null.
void discardClientProcess(QProcess *&process);

#endif // VDI_CLIENTPROCESS_H
