#include "app/logging.h"

Q_LOGGING_CATEGORY(lcVdi, "vdi.client", QtDebugMsg)
