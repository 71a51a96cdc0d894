// The remembered password: any stored value, a value of this user that was
// tampered with, and the round trip of any secret. The first byte chooses the
// case. The key lives in a key file in a throwaway configuration folder: no
// session bus is reachable, so no desktop keyring is asked.

#include "fuzzcheck.h"

#include "settings/secretstore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>

#include <cstdlib>
#include <string>

namespace {

struct ThrowawayConfig {
    QByteArray folder = QDir::tempPath().toLocal8Bit() + "/vdi-fuzz-secretstore-XXXXXX";
    ThrowawayConfig()
    {
        FUZZ_CHECK(::mkdtemp(folder.data()) != nullptr);
        ::setenv("XDG_CONFIG_HOME", folder.constData(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=" + folder + "/no-session-bus").constData(), 1);
    }
    ~ThrowawayConfig() { QDir(QString::fromLocal8Bit(folder)).removeRecursively(); }
};

const std::string secret = "pass word \xc3\xa4\x01";

const std::string &storedSecret()
{
    static const ThrowawayConfig config;
    // The keyring is asked in a local event loop, as in the program.
    static int argc = 1;
    static char name[] = "fuzz_secretstore";
    static char *argv[] = {name, nullptr};
    static const QCoreApplication application(argc, argv);
    static const std::string stored = SecretStore::protect(secret).value_or(std::string());
    FUZZ_CHECK(!stored.empty());
    return stored;
}

// The box behind a stored value, or nothing when the text is no base64.
std::optional<QByteArray> boxOf(const std::string &stored)
{
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(stored.substr(6)),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? std::optional<QByteArray>(*decoded) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string &stored = storedSecret();
    if (size == 0 || size > 4096)
        return 0;
    const std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);

    switch (data[0] % 3) {
    case 0: {
        // Any text, with and without the prefix of a protected value.
        for (const std::string &value : {rest, "sbox1:" + rest}) {
            const auto secretBack = SecretStore::unprotect(value);
            FUZZ_CHECK(!secretBack || SecretStore::isProtected(value));
        }
        break;
    }
    case 1: {
        // The stored value with bytes overwritten, cut or appended: it gives
        // the secret back only when it still holds the very same box.
        std::string tampered = stored;
        for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
            const std::size_t at = std::uint8_t(rest[i]) % (tampered.size() + 1);
            const char byte = rest[i + 1];
            if (at == tampered.size())
                tampered += byte;
            else if (byte == 0)
                tampered.erase(at, 1);
            else
                tampered[at] = byte;
        }
        const auto secretBack = SecretStore::unprotect(tampered);
        if (secretBack) {
            FUZZ_CHECK(*secretBack == secret);
            FUZZ_CHECK(tampered.compare(0, 6, "sbox1:") == 0 && boxOf(tampered) == boxOf(stored));
        }
        break;
    }
    default: {
        const auto protectedValue = SecretStore::protect(rest);
        FUZZ_CHECK(protectedValue && SecretStore::isProtected(*protectedValue));
        FUZZ_CHECK(rest.size() < 12 || protectedValue->find(rest) == std::string::npos);
        FUZZ_CHECK(SecretStore::unprotect(*protectedValue) == rest);
        break;
    }
    }
    return 0;
}
