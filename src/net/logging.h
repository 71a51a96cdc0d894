#ifndef VDI_NET_LOGGING_H
#define VDI_NET_LOGGING_H

#include <QLoggingCategory>

// vdi.net: the HTTP transport (connections, proxies, TLS hand-offs, refused
// replies). Its lines name paths, never a query, a header's value or a body.
Q_DECLARE_LOGGING_CATEGORY(lcNet)

#endif // VDI_NET_LOGGING_H
