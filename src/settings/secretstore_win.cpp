// Windows protection of the remembered password: the data protection API in
// the current user's scope. A protected value is "dpapi1:" followed by the
// base64 of the protected blob. Win32 and the standard library only, so this
// file builds and runs on its own (the Windows check cross-compiles it).

#include "settings/secretstore.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <dpapi.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

const char kPrefix[] = "dpapi1:";
const std::size_t kPrefixLength = sizeof(kPrefix) - 1;

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string toBase64(const unsigned char *data, std::size_t size)
{
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t n = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = size - i;
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t(data[i]) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Strict decoding: padded groups of four, the standard alphabet, padding only
// at the very end and no stray bits in the last group. Anything else is not
// a value this file wrote.
std::optional<std::vector<unsigned char>> fromBase64(const std::string &text, std::size_t from)
{
    const std::size_t length = text.size() - from;
    if (length == 0 || length % 4 != 0)
        return std::nullopt;
    std::vector<unsigned char> out;
    out.reserve(length / 4 * 3);
    for (std::size_t group = from; group < text.size(); group += 4) {
        const bool last = group + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[group + k];
            if (c == '=' && last && k >= 2) {
                values[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0)
                return std::nullopt; // data after padding
            values[k] = base64Value(c);
            if (values[k] < 0)
                return std::nullopt;
        }
        const std::uint32_t n = (std::uint32_t(values[0]) << 18) | (std::uint32_t(values[1]) << 12) |
                                (std::uint32_t(values[2]) << 6) | std::uint32_t(values[3]);
        if ((padding == 1 && (n & 0xFF) != 0) || (padding == 2 && (n & 0xFFFF) != 0))
            return std::nullopt;
        out.push_back(static_cast<unsigned char>((n >> 16) & 0xFF));
        if (padding < 2)
            out.push_back(static_cast<unsigned char>((n >> 8) & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<unsigned char>(n & 0xFF));
    }
    return out;
}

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
    return std::string(kPrefix) + toBase64(output.blob.pbData, output.blob.cbData);
}

std::optional<std::string> unprotect(const std::string &stored)
{
    if (!isProtected(stored))
        return std::nullopt;
    std::optional<std::vector<unsigned char>> sealed = fromBase64(stored, kPrefixLength);
    if (!sealed || sealed->size() > std::numeric_limits<DWORD>::max())
        return std::nullopt;
    DATA_BLOB input{static_cast<DWORD>(sealed->size()), sealed->data()};
    LocalBlob output;
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output.blob))
        return std::nullopt;
    if (output.blob.cbData == 0 || output.blob.pbData == nullptr)
        return std::string();
    return std::string(reinterpret_cast<const char *>(output.blob.pbData), output.blob.cbData);
}

} // namespace SecretStore
