#ifndef VDI_KEYRING_H
#define VDI_KEYRING_H

#include <QByteArray>

// The desktop keyring (a Secret Service, or what the keychain library finds on
// this desktop), holding one binary entry: the key that protects the
// remembered password. Every call waits for the keyring's answer in a local
// event loop that handles no user input, for at most timeoutMs; a keyring
// that does not answer by then counts as not there, for the rest of the run.
namespace Keyring {

inline constexpr int timeoutMs = 5000;

enum class Status {
    Found,      // the entry is there; data holds it
    NotFound,   // the keyring answered and holds no such entry
    Unavailable // no keyring answered (none running, refused, or too slow)
};

Status readKey(QByteArray &data);
bool writeKey(const QByteArray &data);
bool removeKey();

} // namespace Keyring

#endif // VDI_KEYRING_H
