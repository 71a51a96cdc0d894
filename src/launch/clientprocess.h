#ifndef VDI_CLIENTPROCESS_H
#define VDI_CLIENTPROCESS_H

class QProcess;

// Stops a running client: asks it to terminate, waits up to 3000 ms, and
// kills it if it has not finished by then. A process that is not running is
// left alone. The object itself is not deleted.
void stopClientProcess(QProcess *process);

// Stops the client as above, deletes its object and sets the pointer to null.
void discardClientProcess(QProcess *&process);

#endif // VDI_CLIENTPROCESS_H
