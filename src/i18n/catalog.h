#ifndef VDI_CATALOG_H
#define VDI_CATALOG_H

#include <QMap>
#include <QString>

#include <array>
#include <cstddef>

// The built-in translation catalog: one row per key, one UTF-8 text per
// language, in the order of catalogLanguages.
namespace Catalog {

inline constexpr std::size_t languageCount = 4;
inline constexpr std::size_t keyCount = 62;

struct Entry {
    const char *key;
    std::array<const char *, languageCount> texts;
};

extern const std::array<const char *, languageCount> languages;
extern const std::array<Entry, keyCount> entries;

using Table = QMap<QString, QMap<QString, QString>>;

// Fills a catalog map from the table, language by language, key by key.
Table build();

// The text of a key in a language, or the key itself when the language or
// the key is missing; never the text of another language.
QString lookup(const Table &catalog, const QString &language, const QString &key);

} // namespace Catalog

#endif // VDI_CATALOG_H
