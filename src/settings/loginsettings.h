#ifndef VDI_LOGINSETTINGS_H
#define VDI_LOGINSETTINGS_H

#include <QString>

#include <optional>

// The remembered password as it lies in the settings store, under "password".
namespace StoredPassword {

// The password a stored value stands for: a protected value unprotected, a
// value an earlier version stored in clear text as it is, and an empty
// string for a protected value that cannot be unprotected.
QString read(const QString &stored);

// The value to store for a password: its protected form, or nothing when it
// cannot be protected (the password is then never stored in clear).
std::optional<QString> protect(const QString &password);

// True when the stored value is a protected one (not clear text).
bool isProtected(const QString &stored);

} // namespace StoredPassword

#endif // VDI_LOGINSETTINGS_H
