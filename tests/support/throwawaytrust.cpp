/*
 * Makes a Wine test process accept the certificates of a PEM file, by adding them to the current
 * user's root store. The store is written only when the environment flag and the Wine check both
 * hold, while the early read of the roots needs the Wine check alone. Outside Windows the
 * functions are stubs that change nothing.
 */
#include "throwawaytrust.h"

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <wincrypt.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

bool runsInThrowawayWinePrefix()
{
    // The flag alone is not enough: set on a real Windows, it still leaves the root store
    // untouched.
    const char *flag = std::getenv("VDI_THROWAWAY_WINE_PREFIX");
    return flag && std::string(flag) == "1" && runsUnderWine();
}

} // namespace

bool runsUnderWine()
{
    // Wine's ntdll exports this function and Windows' own does not. The module handle is borrowed,
    // so it is not released.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void readTrustedRootsAlone()
{
    static bool read = false;
    if (read || !runsUnderWine())
        return;
    read = true;
    if (HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                         CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG, L"Root"))
        CertCloseStore(store, 0);
}

int trustInThrowawayStore(const std::string &pemPath)
{
    if (!runsInThrowawayWinePrefix())
        return 0;
    std::ifstream file(pemPath, std::ios::binary);
    if (!file)
        return -1;
    const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store)
        return -1;
    int added = 0;
    const std::string begin = "-----BEGIN CERTIFICATE-----";
    const std::string end = "-----END CERTIFICATE-----";
    // Searching from at + 1 lets a skipped block lead on to the next one; a BEGIN without an END
    // stops the loop.
    for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at + 1)) {
        const std::size_t stop = pem.find(end, at);
        if (stop == std::string::npos)
            break;
        const std::string block = pem.substr(at, stop + end.size() - at);
        // The first call only asks for the decoded size, the second fills the buffer.
        DWORD size = 0;
        if (!CryptStringToBinaryA(block.c_str(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                  nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(block.c_str(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                                  nullptr, nullptr))
            continue;
        PCCERT_CONTEXT certificate = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
        if (!certificate)
            continue;
        // A certificate already in the store is replaced and still counted, so a repeated call
        // returns the same number.
        if (CertAddCertificateContextToStore(store, certificate, CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            ++added;
        CertFreeCertificateContext(certificate);
    }
    CertCloseStore(store, 0);
    return added;
}

#else

void readTrustedRootsAlone() {}

int trustInThrowawayStore(const std::string &)
{
    return 0;
}

bool runsUnderWine()
{
    return false;
}

#endif
