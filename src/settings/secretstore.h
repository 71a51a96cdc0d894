#ifndef VDI_SECRETSTORE_H
#define VDI_SECRETSTORE_H

// Protection of the remembered password with the platform's per-user data
// protection: only the same user can turn a protected value back into the
// secret.
//
// A protected value is printable text: a scheme-and-version prefix
// ("dpapi1:" on Windows, "sbox1:" elsewhere) followed by base64.

#include <optional>
#include <string>

namespace SecretStore {

// True when the stored text carries the prefix of a protected value (of any
// scheme this build knows); false for text stored in clear by an earlier
// version.
bool isProtected(const std::string &stored);

// The protected form of a UTF-8 secret, or nothing when protection failed.
std::optional<std::string> protect(const std::string &secret);

// The secret back from its protected form, or nothing when the value cannot
// be unprotected (damaged, truncated, another user's or another scheme's).
std::optional<std::string> unprotect(const std::string &stored);

} // namespace SecretStore

#endif // VDI_SECRETSTORE_H
