#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <span>

// Bridges Arabic typing and the English tags of the sound index and the online search:
// recognises Arabic text, folds variant letter forms onto one, strips common prefixes and
// suffixes, looks words up in a built-in Arabic-to-English dictionary (tolerating one typing
// error) and turns a whole Arabic phrase into an English query.
//
// All functions are pure and may be called from any thread. The tables are built once, on first
// use (thread-safe local statics), so a run that never searches in Arabic never builds them.
// Character counts are counts of user-perceived characters (grapheme clusters).
namespace SearchTerms {

// True when any character of text lies in U+0600..U+06FF or U+0750..U+077F.
bool containsArabic(const QString& text);

// The folded form used for every dictionary lookup: marks and the elongation stroke removed,
// alef forms folded to alef, hamza carriers dropped, teh marbuta to heh, alef maksura to yeh,
// and a leading "ال" dropped when at least 4 characters are left before dropping it.
QString normalize(const QString& word);

// The English words of one word, empty when nothing is found. With fuzzy, a word one edit away
// from exactly one dictionary key is accepted too.
QStringList english(const QString& word, bool fuzzy);

// An English query for an Arabic phrase: stop words dropped, each known Arabic word replaced by
// its first English word, ASCII words kept as typed. None when the text has no Arabic letter or
// nothing usable remains.
std::optional<QString> onlineQuery(const QString& text);

// Helpers of the lookups above, public for their tests.

// The text without the short-vowel marks (U+064B..U+0652) and the elongation stroke (U+0640).
QString stripMarks(const QString& text);
// The words of a text: split wherever a character is neither a letter nor a number.
QStringList tokens(const QString& text);
// Forms of a normalised word without a known prefix and/or suffix (never the word itself).
QStringList variants(const QString& normalizedWord);
// Levenshtein distance over characters.
int editDistance(const QString& a, const QString& b);
// The list of the one dictionary key within one edit of a normalised word of 4 or more
// characters; none when no key or more than one key is that close.
std::optional<QStringList> closest(const QString& normalizedWord);

// The built-in tables.

// One row of the dictionary: English words in order, and the Arabic keys (as written, before
// normalisation) that map to them. Unused slots are null.
struct DictionaryRow {
    std::array<const char*, 2> english;
    std::array<const char*, 8> keys;
};

std::span<const DictionaryRow> dictionaryRows();
std::span<const char* const> stopWordRows();
std::span<const char* const> prefixes();
std::span<const char* const> suffixes();

// Normalised key -> English words; where two keys normalise alike the first row keeps its list.
const QHash<QString, QStringList>& dictionary();
// The stop words with their marks stripped.
const QSet<QString>& stopWords();

} // namespace SearchTerms
