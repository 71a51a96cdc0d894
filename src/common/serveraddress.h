#ifndef VDI_SERVERADDRESS_H
#define VDI_SERVERADDRESS_H

#include <QString>

// The absolute request URL for a path of the server's interface: always
// "https://" + host + ":" + port, whatever scheme, user information, path,
// query or fragment the typed address carries. Port 443 when none is given.
// The host is in its ASCII form, an IPv6 literal in brackets; an address the
// URL parser cannot read gives a URL without a host.
QString apiUrlFor(const QString &serverAddress, const QString &path);

// True when the address is an IPv4 address or a dotted domain name, with or
// without a port, and the URL that apiUrlFor builds from it names exactly
// that host and port; it is then replaced by its normalised form
// "host:port". Refused, since their URL would name another host or port: an
// octet with a leading zero (read as octal), a punycode label that is not in
// its canonical form, a label of over 63 characters, a port above 65535. An
// invalid address is left as it was.
bool normaliseServerAddress(QString &address);

// The text of a value as one percent-encoded URL path segment: "/", "?",
// "#", "%" and the like are encoded; an ordinary name stays as it is.
QString pathSegment(const QString &value);

// The path of one machine's request, "api/v1/vm/<id>/<action>" ("start",
// "currentstatus", "rdp", ...), the id as one path segment. Every request
// about one machine takes its path from here.
QString machinePath(const QString &vmId, QLatin1String action);

// True for "." and "..": no encoding keeps them from acting as dot
// segments, since URLs decode "%2E" back to ".".
bool isDotSegment(const QString &value);

#endif // VDI_SERVERADDRESS_H
