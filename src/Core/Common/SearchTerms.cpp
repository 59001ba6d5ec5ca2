/*
 * Looks Arabic words up in a table of English ones. The dictionary's keys and the words looked up
 * both go through normalize, so spelling variants meet on one form. english tries that form first,
 * then the shorter forms from variants, and last, if asked, the near match from closest.
 * onlineQuery runs it over each token of a phrase that is not a stop word and joins the results
 * into a query. The tables are static and do not change once built, so references and pointers
 * into them stay valid.
 */
#include "Core/Common/SearchTerms.h"

#include "Platform/Text.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace SearchTerms {

namespace {

bool isArabicScalar(char16_t c)
{
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F);
}

bool isStrippedMark(char16_t c)
{
    return (c >= 0x064B && c <= 0x0652) || c == 0x0640;
}

// Both ends of the text count as boundaries, so a prefix or suffix as long as the whole word
// passes.
bool atGraphemeBoundary(const QString& text, qsizetype pos)
{
    if (pos <= 0 || pos >= text.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(pos);
    return finder.isAtBoundary();
}

// Prefix and suffix tests by whole characters: a letter carrying a mark does not start with
// the bare letter.
bool hasPrefix(const QString& text, const QString& prefix)
{
    return text.startsWith(prefix) && atGraphemeBoundary(text, prefix.size());
}

bool hasSuffix(const QString& text, const QString& suffix)
{
    return text.endsWith(suffix) && atGraphemeBoundary(text, text.size() - suffix.size());
}

// Keeps two rows of the distance table instead of all of it. While row i is filled, previous[j] is
// the distance between the first i - 1 characters of a and the first j of b. For "cat" and "cart"
// the result is 1, for the inserted "r".
int levenshtein(const QStringList& a, const QStringList& b)
{
    std::vector<int> previous(b.size() + 1);
    std::vector<int> current(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // The swap after each row leaves the newest one in previous; with an empty a it is still the
    // starting row, so the distance is b's length.
    return previous[b.size()];
}

// The key is split into characters once, when the table is built, so that the fuzzy scan does not
// split every key again for each word.
struct Key {
    QString text;
    QStringList characters;
    QStringList english;
};

struct Dictionary {
    QHash<QString, QStringList> byKey;
    std::vector<Key> keys; // for the fuzzy scan, in table order
};

const Dictionary& builtDictionary()
{
    static const Dictionary built = [] {
        Dictionary d;
        for (const DictionaryRow& row : dictionaryRows()) {
            QStringList english;
            for (const char* word : row.english) {
                if (word)
                    english.append(QString::fromUtf8(word));
            }
            for (const char* key : row.keys) {
                if (!key)
                    continue;
                const QString normalized = normalize(QString::fromUtf8(key));
                if (d.byKey.contains(normalized))
                    continue; // the first row with this key stands
                d.byKey.insert(normalized, english);
                // Added together with the byKey entry, so each normalised key stands here once. A
                // repeat would make closest find two matches and call the word ambiguous.
                d.keys.push_back({normalized, Text::graphemes(normalized), english});
            }
        }
        return d;
    }();
    return built;
}

QStringList toStrings(std::span<const char* const> table)
{
    QStringList out;
    for (const char* word : table)
        out.append(QString::fromUtf8(word));
    return out;
}

const QStringList& prefixList()
{
    static const QStringList list = toStrings(prefixes());
    return list;
}

const QStringList& suffixList()
{
    static const QStringList list = toStrings(suffixes());
    return list;
}

// One ASCII character is enough, so "café" passes while a word wholly in another script does not.
bool hasAscii(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

const QHash<QString, QStringList>& dictionary()
{
    return builtDictionary().byKey;
}

const QSet<QString>& stopWords()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        // Marks are stripped but letters are not folded, so a lookup must pass its word through
        // stripMarks, not normalize. A spelling with a plain alef needs its own row.
        for (const char* word : stopWordRows())
            s.insert(stripMarks(QString::fromUtf8(word)));
        return s;
    }();
    return set;
}

bool containsArabic(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isArabicScalar(c.unicode()); });
}

QString stripMarks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isStrippedMark(c.unicode()))
            out.append(c);
    }
    return out;
}

QString normalize(const QString& word)
{
    QString out;
    out.reserve(word.size());
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        if (isStrippedMark(u))
            continue;
        switch (u) {
        case 0x0622:
        case 0x0623:
        case 0x0625:
            out.append(QChar(0x0627));
            break;
        case 0x0624:
        case 0x0626:
        case 0x0621:
            break; // hamza, alone or on its carrier, is dropped
        case 0x0629:
            out.append(QChar(0x0647));
            break;
        case 0x0649:
            out.append(QChar(0x064A));
            break;
        default:
            out.append(c);
        }
    }
    static const QString article = QStringLiteral(u"\u0627\u0644");
    // The article is looked for after the folding, so marks or alef forms in it do not hide it,
    // and the count is of the folded word. "الماء" loses its hamza, has 4 characters left and
    // becomes "ما".
    if (hasPrefix(out, article) && Text::graphemeCount(out) >= 4)
        out.remove(0, article.size());
    return out;
}

QStringList tokens(const QString& text)
{
    return Text::letterRuns(text);
}

// Expects a word from normalize. The forms come in the order english tries them: the word's own
// suffix cuts first, then each prefix-free stem followed by its suffix cuts. At most one prefix
// and one suffix come off, and a form may appear twice.
QStringList variants(const QString& normalizedWord)
{
    const QString& w = normalizedWord;
    QStringList stems{w};
    // The longest prefix has three letters, so a word of more than 3 characters never leaves an
    // empty stem.
    if (Text::graphemeCount(w) > 3) {
        for (const QString& prefix : prefixList()) {
            // Every matching prefix gives a stem: a word starting with "وال" is tried without all
            // of it and also without "و" alone.
            if (hasPrefix(w, prefix))
                stems.append(w.mid(prefix.size()));
        }
    }
    QStringList out;
    for (const QString& stem : stems) {
        if (stem != w)
            out.append(stem);
        for (const QString& suffix : suffixList()) {
            if (!hasSuffix(stem, suffix))
                continue;
            const QString shorter = stem.left(stem.size() - suffix.size());
            // Three characters must remain after a suffix is cut. Since normalize turns teh
            // marbuta into heh, the suffix "ه" takes that ending off too.
            if (Text::graphemeCount(shorter) > 2)
                out.append(shorter);
        }
    }
    return out;
}

int editDistance(const QString& a, const QString& b)
{
    return levenshtein(Text::graphemes(a), Text::graphemes(b));
}

std::optional<QStringList> closest(const QString& normalizedWord)
{
    const QStringList characters = Text::graphemes(normalizedWord);
    const qsizetype length = characters.size();
    if (length < 4)
        return std::nullopt;
    const Key* found = nullptr;
    for (const Key& key : builtDictionary().keys) {
        const qsizetype keyLength = key.characters.size();
        // The distance is never less than the difference in length, so these keys are passed over
        // without the costlier comparison.
        if (keyLength < 3 || std::abs(keyLength - length) > 1)
            continue;
        if (levenshtein(characters, key.characters) > 1)
            continue;
        // A second key ends the search even if both lead to the same English words.
        if (found)
            return std::nullopt; // ambiguous
        found = &key;
    }
    if (!found)
        return std::nullopt;
    return found->english;
}

QStringList english(const QString& word, bool fuzzy)
{
    if (!containsArabic(word))
        return {};
    const QHash<QString, QStringList>& dict = dictionary();
    const QString n = normalize(word);
    if (const auto it = dict.constFind(n); it != dict.cend())
        return *it;
    for (const QString& variant : variants(n)) {
        if (const auto it = dict.constFind(variant); it != dict.cend())
            return *it;
    }
    // The near match comes last, so a guess never replaces an exact key or a stem, and it is made
    // on the whole normalised word, not on its variants.
    if (fuzzy)
        return closest(n).value_or(QStringList{});
    return {};
}

std::optional<QString> onlineQuery(const QString& text)
{
    if (!containsArabic(text))
        return std::nullopt;
    QStringList emitted;
    for (const QString& token : tokens(text)) {
        if (stopWords().contains(stripMarks(token)))
            continue;
        if (containsArabic(token)) {
            const QStringList found = english(token, true);
            if (!found.isEmpty()) {
                // Only the first English word goes into the query, though the row may hold two.
                emitted.append(found.first());
                continue;
            }
        }
        // An Arabic word without a translation is dropped here unless it also holds an ASCII
        // character; a number in Arabic digits is dropped the same way if the dictionary lacks it.
        if (hasAscii(token))
            emitted.append(token);
    }
    if (emitted.isEmpty())
        return std::nullopt;
    return emitted.join(QLatin1Char(' '));
}

} // namespace SearchTerms
