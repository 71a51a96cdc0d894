// Windows protection of the remembered password: the data protection API in
// the current user's scope. A protected value is "dpapi1:" followed by the
// base64 of the protected blob.

#include "settings/secretstore.h"

#include <QByteArray>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <dpapi.h>

#include <cstddef>
#include <limits>
#include <vector>

namespace {

const char kPrefix[] = "dpapi1:";
const std::size_t kPrefixLength = sizeof(kPrefix) - 1;

// Owns a blob that the data protection API allocated: wiped and released on
// every path.
class LocalBlob
{
public:
    DATA_BLOB blob{0, nullptr};

    LocalBlob() = default;
    LocalBlob(const LocalBlob &) = delete;
    LocalBlob &operator=(const LocalBlob &) = delete;
    ~LocalBlob()
    {
        if (blob.pbData != nullptr) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
};

} // namespace

namespace SecretStore {

bool isProtected(const std::string &stored)
{
    return stored.compare(0, kPrefixLength, kPrefix) == 0;
}

std::optional<std::string> protect(const std::string &secret)
{
    if (secret.size() > std::numeric_limits<DWORD>::max())
        return std::nullopt;
    // The API wants a writable pointer even for an empty secret.
    std::vector<unsigned char> plain(secret.begin(), secret.end());
    plain.push_back(0);
    DATA_BLOB input{static_cast<DWORD>(secret.size()), plain.data()};
    LocalBlob output;
    const BOOL ok =
        CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output.blob);
    SecureZeroMemory(plain.data(), plain.size());
    if (!ok || output.blob.pbData == nullptr || output.blob.cbData == 0)
        return std::nullopt;
    const QByteArray blob = QByteArray::fromRawData(reinterpret_cast<const char *>(output.blob.pbData),
                                                    static_cast<qsizetype>(output.blob.cbData));
    return std::string(kPrefix) + blob.toBase64().toStdString();
}

std::optional<std::string> unprotect(const std::string &stored)
{
    if (!isProtected(stored))
        return std::nullopt;
    // Only the exact text protect() writes: padded, nothing but the alphabet,
    // no stray bits.
    const QByteArray text = QByteArray::fromStdString(stored.substr(kPrefixLength));
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QByteArray &sealed = *decoded;
    if (sealed.isEmpty() || sealed.toBase64() != text || std::size_t(sealed.size()) > std::numeric_limits<DWORD>::max())
        return std::nullopt;
    DATA_BLOB input{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE *>(sealed.data())};
    LocalBlob output;
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output.blob))
        return std::nullopt;
    if (output.blob.cbData == 0 || output.blob.pbData == nullptr)
        return std::string();
    return std::string(reinterpret_cast<const char *>(output.blob.pbData), output.blob.cbData);
}

} // namespace SecretStore
