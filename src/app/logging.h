#ifndef VDI_LOGGING_H
#define VDI_LOGGING_H

#include <QLoggingCategory>

// The client's one debug category, on at debug level unless the logging
// rules of the environment say otherwise.
Q_DECLARE_LOGGING_CATEGORY(lcVdi)

#endif // VDI_LOGGING_H
