#ifndef VDI_CLIENTTEXTS_H
#define VDI_CLIENTTEXTS_H

#include <QString>

#include <array>
#include <cstddef>

// The texts of the remote-desktop launcher (bin/vorel-client): the message
// boxes it shows when a remote desktop cannot be opened. A table of its own
// beside the window's catalog, in the same four languages and the same order
// of languages, so that the window's catalog keeps exactly its own keys.
namespace ClientTexts {

inline constexpr std::size_t languageCount = 4;
inline constexpr std::size_t keyCount = 7;

struct Entry {
    const char *key;
    std::array<const char *, languageCount> texts;
};

extern const std::array<const char *, languageCount> languages;
extern const std::array<Entry, keyCount> entries;

// The text of a key in a language; English when the language is not one of
// the four (the launcher has no page that could show a bare key), the key
// itself when the key is missing.
QString lookup(const QString &language, const QString &key);

} // namespace ClientTexts

#endif // VDI_CLIENTTEXTS_H
