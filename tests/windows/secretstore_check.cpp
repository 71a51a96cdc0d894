// Checks the Windows password protection on its own: built with the MinGW
// cross compiler and run under Wine by scripts/check-windows. Win32 and the
// standard library only. Exits 0 when every case holds.

#include "settings/secretstore.h"

#include <cstdio>
#include <string>

namespace {

// Raised by check() alone and read at the end of main(), so one failed case does not stop the
// later ones.
int failures = 0;

void check(bool condition, const std::string &what)
{
    std::printf("%s: %s\n", condition ? "PASS" : "FAIL", what.c_str());
    if (!condition)
        ++failures;
}

// An array, not a pointer, so that sizeof(kPrefix) - 1 gives the length without the closing NUL: 7
// here.
const char kPrefix[] = "dpapi1:";

bool isBase64Text(const std::string &text)
{
    // Without the empty test a bare prefix would pass: 0 % 4 is 0 and the loop finds no character
    // to reject.
    if (text.empty() || text.size() % 4 != 0)
        return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/' || c == '=';
        if (!ok)
            return false;
    }
    return true;
}

struct RoundTrip {
    const char *name;
    std::string secret;
};

// Values that must come back byte for byte.
const RoundTrip kRoundTrips[] = {
    {"plain ASCII", "Secret123"},
    {"single character", "x"},
    {"leading and trailing blanks", "  pass word  "},
    {"only blanks", "   "},
    {"tab and newline", "a\tb\nc"},
    {"non-ASCII (UTF-8)", "p\xC3\xA4ss w\xC3\xB6rd \xE5\xAF\x86\xE7\xA0\x81 \xE3\x83\x91\xE3\x82\xB9"},
    {"embedded NUL byte", std::string("ab\0cd", 5)},
    {"long secret", std::string(1000, 'k') + "!"},
    {"empty secret", ""},
};

// Text that unprotect() must answer with no value; the name only labels the printed line.
struct Refused {
    const char *name;
    std::string stored;
};

} // namespace

int main()
{
    std::string sample;
    for (const RoundTrip &c : kRoundTrips) {
        const std::optional<std::string> sealed = SecretStore::protect(c.secret);
        check(sealed.has_value(), std::string("protect succeeds: ") + c.name);
        // The failure is already counted, and reading an empty optional below would be undefined.
        if (!sealed)
            continue;
        const std::string &value = *sealed;
        check(value.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0, std::string("carries the prefix: ") + c.name);
        check(isBase64Text(value.substr(sizeof(kPrefix) - 1)), std::string("base64 after the prefix: ") + c.name);
        check(SecretStore::isProtected(value), std::string("isProtected: ") + c.name);
        // A short secret such as "x" can turn up in base64 by chance, and the empty one is found
        // at position 0 of any text, so only secrets of 8 bytes or more are searched for.
        if (c.secret.size() >= 8)
            check(value.find(c.secret) == std::string::npos,
                  std::string("secret not visible in the stored form: ") + c.name);
        const std::optional<std::string> back = SecretStore::unprotect(value);
        check(back.has_value() && *back == c.secret, std::string("round trip gives the secret back: ") + c.name);
        if (c.secret == "Secret123")
            sample = value;
    }

    check(!sample.empty(), "a sample protected value exists");
    // substr() below throws when its start lies past the end of an empty string, so the run stops
    // here.
    if (sample.empty()) {
        std::printf("%d failure(s)\n", failures);
        return 1;
    }

    const std::string body = sample.substr(sizeof(kPrefix) - 1);
    // Several entries keep the body a multiple of four long, so that length alone does not give
    // them away. For "truncated to half", a body of 300 characters gives 300 / 2 / 4 = 37 groups,
    // so 148 characters stay.
    const Refused refused[] = {
        {"clear text", "Secret123"},
        {"empty text", ""},
        {"prefix only", "dpapi1:"},
        {"prefix of another scheme", "sbox1:" + body},
        {"prefix in upper case", "DPAPI1:" + body},
        {"prefix without colon", "dpapi1" + body},
        {"base64 of garbage bytes", "dpapi1:R2FyYmFnZSBpbiwgZ2FyYmFnZSBvdXQu"},
        {"characters outside base64", "dpapi1:!!!!****"},
        {"blank inside the base64", "dpapi1:" + body.substr(0, 8) + " " + body.substr(9)},
        {"truncated by one character", sample.substr(0, sample.size() - 1)},
        {"truncated to half", sample.substr(0, (sizeof(kPrefix) - 1) + (body.size() / 2 / 4) * 4)},
        {"truncated to the first group", sample.substr(0, (sizeof(kPrefix) - 1) + 4)},
        {"extra data appended", sample + "QUJD"},
    };
    for (const Refused &c : refused) {
        const std::optional<std::string> back = SecretStore::unprotect(c.stored);
        // An optional holding an empty string fails here too: the empty secret is a valid result,
        // so a refusal must be the absent value.
        check(!back.has_value(), std::string("refused: ") + c.name);
    }

    check(!SecretStore::isProtected("Secret123"), "clear text is not protected");
    check(!SecretStore::isProtected(""), "empty text is not protected");
    check(!SecretStore::isProtected("dpapi1"), "prefix without colon is not protected");

    if (failures > 0) {
        std::printf("%d failure(s)\n", failures);
        return 1;
    }
    std::printf("all secret store checks passed\n");
    return 0;
}
