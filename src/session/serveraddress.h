#ifndef VDI_SERVERADDRESS_H
#define VDI_SERVERADDRESS_H

#include <QString>

// The absolute request URL for a path of the server's interface: always
// "https://" + host + ":" + port, whatever scheme, user information, path,
// query or fragment the typed address carries. Port 443 when none is given.
QString apiUrlFor(const QString &serverAddress, const QString &path);

// True when the address is an IPv4 address or a dotted domain name, with or
// without a port; it is then replaced by its normalised form "host:port".
// An invalid address is left as it was.
bool normaliseServerAddress(QString &address);

// The text of a value as one percent-encoded URL path segment: "/", "?",
// "#", "%" and the like are encoded; an ordinary name stays as it is.
QString pathSegment(const QString &value);

// True for "." and "..": no encoding keeps them from acting as dot
// segments, since URLs decode "%2E" back to ".".
bool isDotSegment(const QString &value);

#endif // VDI_SERVERADDRESS_H
