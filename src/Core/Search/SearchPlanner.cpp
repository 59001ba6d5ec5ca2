#include "Core/Search/SearchPlanner.h"

#include "Platform/Text.h"

#include <QTextBoundaryFinder>

namespace SearchPlanner {

namespace {

// Maximal runs of letters, numbers and hyphen-minus, taken a whole character at a time so that
// marks stay with their letters.
QStringList words(const QString& text)
{
    return Text::letterRuns(text, u"-");
}

// Whether text ends with suffix as whole characters.
bool hasSuffix(const QString& text, const QString& suffix)
{
    if (!text.endsWith(suffix))
        return false;
    const qsizetype pos = text.size() - suffix.size();
    if (pos == 0)
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(pos);
    return finder.isAtBoundary();
}

// Words without duplicates in first-seen order, looked up through a set so that a long pasted
// query stays linear.
struct UniqueWords {
    QStringList list;
    QSet<QString> seen;

    void add(const QString& word)
    {
        if (!seen.contains(word)) {
            seen.insert(word);
            list.append(word);
        }
    }
    bool contains(const QString& word) const { return seen.contains(word); }
};

QStringList toStrings(std::span<const char* const> words)
{
    QStringList out;
    for (const char* word : words) {
        if (word)
            out.append(QString::fromUtf8(word));
    }
    return out;
}


} // namespace

const QSet<QString>& stopWords()
{
    static const QSet<QString> set = [] {
        const QStringList list = toStrings(stopWordRows());
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return set;
}

const QHash<QString, QStringList>& intents()
{
    static const QHash<QString, QStringList> table = [] {
        QHash<QString, QStringList> h;
        for (const IntentPair& pair : intentPairs()) {
            const QString key = QString::fromUtf8(pair.key);
            if (!h.contains(key)) // the first pair of a key stands
                h.insert(key, toStrings(pair.expansion));
        }
        return h;
    }();
    return table;
}

QStringList variants(const QString& word)
{
    const int length = Text::graphemeCount(word);
    const auto without = [&](const QString& suffix) { return word.left(word.size() - suffix.size()); };
    static const QString ing = QStringLiteral("ing");
    static const QString es = QStringLiteral("es");
    static const QString s = QStringLiteral("s");
    if (length >= 6 && hasSuffix(word, ing))
        return {word, without(ing)};
    if (length >= 5 && hasSuffix(word, es))
        return {word, without(es)};
    if (length >= 4 && hasSuffix(word, s))
        return {word, without(s)};
    return {word};
}

Plan plan(const QString& query)
{
    QStringList remaining;
    for (const QString& word : words(query.toLower())) {
        if (!stopWords().contains(word))
            remaining.append(word);
    }

    UniqueWords terms;
    UniqueWords primary;
    const QHash<QString, QStringList>& table = intents();

    // A phrase typed as separate words may name one intent ("kung fu", "sword fight").
    if (const auto it = table.constFind(remaining.join(QString())); it != table.cend()) {
        for (const QString& word : *it)
            terms.add(word);
    }

    for (const QString& word : remaining) {
        const QStringList forms = variants(word);
        for (const QString& form : forms)
            primary.add(form);
        // Only the word as typed is an intent key, never its stem.
        const auto it = table.constFind(word);
        for (const QString& term : it != table.cend() ? *it : forms)
            terms.add(term);
    }

    // What the user typed leads; the widening follows.
    QStringList result;
    for (const QString& word : primary.list) {
        if (terms.contains(word))
            result.append(word);
    }
    for (const QString& word : terms.list) {
        if (!primary.contains(word))
            result.append(word);
    }

    if (result.isEmpty()) {
        const QString trimmed = Text::trimSpacesAndTabs(query);
        if (!trimmed.isEmpty())
            result.append(trimmed.toLower());
    }

    Plan out;
    out.summary = result.mid(0, 5).join(QStringLiteral(", "));
    out.terms = result.mid(0, 8);
    out.primary = primary.list;
    return out;
}

Plan widened(const Plan& plan, const QStringList& tags)
{
    Plan wider;
    wider.terms = plan.terms;
    for (const QString& tag : tags) {
        if (!wider.terms.contains(tag))
            wider.terms.append(tag);
    }
    wider.terms = wider.terms.mid(0, 12);
    wider.primary = tags.mid(0, 3);
    wider.summary = tags.mid(0, 5).join(QStringLiteral(", "));
    return wider;
}

} // namespace SearchPlanner
