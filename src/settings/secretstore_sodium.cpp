// The remembered password on platforms without a per-user data protection
// service: an authenticated secret box (XSalsa20-Poly1305) under a random
// 256-bit key that belongs to the user, created on first use. The key lives
// in the desktop keyring when one answers; otherwise in a file beside the
// settings that only the user can read. A key found in that file while a
// keyring answers is moved into the keyring: the file goes only once the
// keyring gives the same key back.
//
// Stored form: "sbox1:" + base64(nonce || ciphertext-with-tag).

#include "settings/secretstore.h"

#include "app/logging.h"
#include "settings/keyring.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char prefix[] = "sbox1:";
constexpr std::size_t prefixLength = sizeof(prefix) - 1;

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QString keyDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/VDIClient");
}

QString keyFilePath()
{
    return keyDirectory() + QStringLiteral("/login.key");
}

enum class KeyRead { Ok, Missing, Unusable };

// Moves exactly size bytes through read(2) or write(2), going on after an
// interruption; false on an error or an early end.
template <typename Transfer, typename Byte>
bool transferExactly(Transfer transfer, int fd, Byte *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = transfer(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool readExactly(int fd, unsigned char *data, std::size_t size)
{
    return transferExactly(::read, fd, data, size);
}

bool writeExactly(int fd, const unsigned char *data, std::size_t size)
{
    return transferExactly(::write, fd, data, size);
}

// Reads the key file. A file that exists but cannot be read, or does not
// hold exactly one key, is reported as unusable and left as it is: replacing
// it would make every password stored under it unreadable for good.
KeyRead readKey(const QByteArray &path, Key &key)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? KeyRead::Missing : KeyRead::Unusable;

    struct stat info {
    };
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == off_t(key.size()) &&
              readExactly(fd, key.data(), key.size());
    if (ok) {
        unsigned char extra = 0;
        ok = ::read(fd, &extra, 1) == 0;
    }
    ::close(fd);
    if (!ok)
        sodium_memzero(key.data(), key.size());
    return ok ? KeyRead::Ok : KeyRead::Unusable;
}

// Creates a new key file. The key is written to a private temporary file
// (mode 0600 from its creation) that is then linked under the final name;
// the link fails rather than replace a key file that appeared meanwhile, in
// which case that file's key is used.
KeyRead createKey(const QByteArray &path, Key &key)
{
    if (!QDir().mkpath(keyDirectory()))
        return KeyRead::Unusable;

    QByteArray temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return KeyRead::Unusable;

    randombytes_buf(key.data(), key.size());
    const bool written =
        ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeExactly(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temporary.constData());
        sodium_memzero(key.data(), key.size());
        return KeyRead::Unusable;
    }

    const bool linked = ::link(temporary.constData(), path.constData()) == 0;
    const int linkError = errno;
    ::unlink(temporary.constData());
    if (linked)
        return KeyRead::Ok;

    sodium_memzero(key.data(), key.size());
    if (linkError == EEXIST)
        return readKey(path, key);
    return KeyRead::Unusable;
}

KeyRead fileKey(Key &key, bool createIfMissing)
{
    const QByteArray path = QFile::encodeName(keyFilePath());
    KeyRead result = readKey(path, key);
    if (result == KeyRead::Missing && createIfMissing)
        result = createKey(path, key);
    if (result == KeyRead::Unusable)
        qCDebug(lcSettings) << "loadKey: unusable key file =" << keyFilePath();
    return result;
}

QByteArray keyBytes(const Key &key)
{
    return QByteArray(reinterpret_cast<const char *>(key.data()), int(key.size()));
}

// Stores the key in the keyring and reads it back into held: the key the
// keyring now holds, which is another one when another run of the program
// stored its own in between. False when the keyring took no key.
bool storeInKeyring(const Key &key, Key &held)
{
    const QByteArray bytes = keyBytes(key);
    QByteArray back;
    const bool stored = Keyring::writeKey(bytes) && Keyring::readKey(back) == Keyring::Status::Found &&
                        std::size_t(back.size()) == held.size();
    if (stored)
        std::memcpy(held.data(), back.constData(), held.size());
    sodium_memzero(back.data(), std::size_t(back.size()));
    return stored;
}

// The keys to try, the one to protect with first: the keyring's, then a key
// file's that differs from it (values stored under it stay readable).
// Empty when there is no usable key.
class Keys
{
public:
    Keys() { keys.reserve(2); } // no copy of a key left behind by a reallocation
    ~Keys()
    {
        for (Key &key : keys)
            sodium_memzero(key.data(), key.size());
    }
    std::vector<Key> keys;
};

void loadKeys(Keys &found, bool createIfMissing)
{
    QByteArray stored;
    const Keyring::Status ring = Keyring::readKey(stored);
    const bool ringUsable = ring == Keyring::Status::Found && std::size_t(stored.size()) == Key().size();
    if (ring == Keyring::Status::Found && !ringUsable)
        qCDebug(lcSettings) << "loadKey: unusable keyring entry, using the key file";

    if (ringUsable) {
        Key key{};
        std::memcpy(key.data(), stored.constData(), key.size());
        sodium_memzero(stored.data(), std::size_t(stored.size()));
        found.keys.push_back(key);
        sodium_memzero(key.data(), key.size());
        // A key file left from before: gone once it holds the keyring's key
        // (its move ended before the file was removed), kept otherwise.
        Key old{};
        if (readKey(QFile::encodeName(keyFilePath()), old) == KeyRead::Ok) {
            if (old == found.keys.front()) {
                if (::unlink(QFile::encodeName(keyFilePath()).constData()) == 0)
                    qCDebug(lcSettings) << "loadKey: key file removed, the keyring holds its key";
            } else {
                found.keys.push_back(old);
            }
        }
        sodium_memzero(old.data(), old.size());
        return;
    }
    sodium_memzero(stored.data(), std::size_t(stored.size()));

    if (ring != Keyring::Status::NotFound) {
        // No keyring (or none usable): the key file alone.
        Key key{};
        if (fileKey(key, createIfMissing) == KeyRead::Ok)
            found.keys.push_back(key);
        sodium_memzero(key.data(), key.size());
        return;
    }

    // The keyring answers and holds no key yet.
    Key key{};
    Key held{};
    const KeyRead file = readKey(QFile::encodeName(keyFilePath()), key);
    if (file == KeyRead::Ok) {
        // The file goes only once the keyring gives its very key back.
        found.keys.push_back(key);
        if (storeInKeyring(key, held)) {
            if (held != key)
                found.keys.insert(found.keys.begin(), held);
            else if (::unlink(QFile::encodeName(keyFilePath()).constData()) == 0)
                qCDebug(lcSettings) << "loadKey: key moved from the key file into the keyring";
        }
    } else if (file == KeyRead::Missing && createIfMissing) {
        randombytes_buf(key.data(), key.size());
        if (storeInKeyring(key, held))
            found.keys.push_back(held);
        else if (fileKey(key, true) == KeyRead::Ok)
            found.keys.push_back(key);
    } else if (file == KeyRead::Unusable) {
        qCDebug(lcSettings) << "loadKey: unusable key file =" << keyFilePath();
    }
    sodium_memzero(key.data(), key.size());
    sodium_memzero(held.data(), held.size());
}

bool hasPrefix(const std::string &stored)
{
    return stored.compare(0, prefixLength, prefix) == 0;
}

} // namespace

namespace SecretStore {

bool isProtected(const std::string &stored)
{
    return hasPrefix(stored);
}

std::optional<std::string> protect(const std::string &secret)
{
    if (!sodiumReady())
        return std::nullopt;
    Keys keys;
    loadKeys(keys, true);
    if (keys.keys.empty())
        return std::nullopt;
    const Key &key = keys.keys.front();

    QByteArray box(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size()), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    if (crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char *>(secret.data()), secret.size(), nonce,
                              key.data()) != 0)
        return std::nullopt;

    return std::string(prefix) + box.toBase64().toStdString();
}

std::optional<std::string> unprotect(const std::string &stored)
{
    if (!hasPrefix(stored) || !sodiumReady())
        return std::nullopt;

    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(stored.substr(prefixLength)),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray &box = *decoded;
    if (std::size_t(box.size()) < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;

    // A missing key is not created here: no value stored under it exists.
    Keys keys;
    loadKeys(keys, false);

    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    const std::size_t cipherLength = std::size_t(box.size()) - crypto_secretbox_NONCEBYTES;
    std::string secret(cipherLength - crypto_secretbox_MACBYTES, '\0');
    for (const Key &key : keys.keys) {
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(secret.data()),
                                       nonce + crypto_secretbox_NONCEBYTES, cipherLength, nonce, key.data()) == 0)
            return secret;
    }
    return std::nullopt;
}

} // namespace SecretStore
