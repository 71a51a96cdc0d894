#ifndef VDI_TEST_LOGCAPTURE_H
#define VDI_TEST_LOGCAPTURE_H

#include <QString>
#include <QStringList>

// Captures every message the process logs (any category, any level) while
// it is alive, so a test can check a whole flow's log, for example that no
// secret ever reached it. Set VDI_TEST_ECHO_LOG=1 to also print the lines.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &text) const;
    // Lines that contain the text.
    QStringList matching(const QString &text) const;
    void clear();
};

#endif // VDI_TEST_LOGCAPTURE_H
