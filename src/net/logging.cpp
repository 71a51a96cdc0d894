/*
 * Defines the transport's logging category, enabled from debug level up by default.
 */
#include "net/logging.h"

Q_LOGGING_CATEGORY(lcNet, "vdi.net", QtDebugMsg)
