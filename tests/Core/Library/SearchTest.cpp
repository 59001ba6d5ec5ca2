#include "Core/Common/SearchTerms.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Library/LibrarySynonyms.h"
#include "Core/Library/NamePolicy.h"
#include "LibraryTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/Coro.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace LibraryTest;

namespace {

QJsonObject sound(const QString& folder, const QString& name, QStringList tags, QStringList descriptors = {})
{
    QJsonObject o = record(folder, name);
    o.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    o.insert(QStringLiteral("descriptors"), QJsonArray::fromStringList(descriptors));
    return o;
}

class LibrarySearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString f = dir.path();
        writeIndex(f,
            {
                sound(f, QStringLiteral("Big whoosh"), {QStringLiteral("transition")}),
                sound(f, QStringLiteral("Kick"), {QStringLiteral("Impact")}),
                sound(f, QStringLiteral("Sub"), {QStringLiteral("deep")}),
                sound(f, QStringLiteral("Snare"), {}, {QStringLiteral("punchy")}),
                sound(f, QStringLiteral("Punchy clap"), {}),
                sound(f, QStringLiteral("Door"), {QStringLiteral("wood")}),
                sound(f, QStringLiteral("Explosion far"), {}),
                sound(f, QStringLiteral("Soft swoosh"), {}),
            });
        store = std::make_unique<LibraryStore>(f);
    }
    QTemporaryDir dir;
    std::unique_ptr<LibraryStore> store;
};

// Catches queries without words filtering anything, or reordering the library.
TEST_F(LibrarySearchTest, QueryWithoutWordsReturnsAllInLibraryOrder)
{
    for (const QString& q : {QString(), QStringLiteral("  "), QStringLiteral("?!, -")})
        EXPECT_EQ(store->search(q), store->items()) << q.toStdString();
}

// Catches wrong weights, missing synonym rows, descriptors matched as substrings, and an unstable order.
TEST_F(LibrarySearchTest, EnglishQueriesAndSynonyms)
{
    const std::pair<const char*, QStringList> cases[] = {
        // whoosh: name 3×2 + tag transition 2×1 = 8 for Big whoosh; swoosh in the name 3×1 for Soft swoosh.
        {"whoosh", {"Big whoosh", "Soft swoosh"}},
        // swoosh is a synonym of the whoosh row, so the whole row joins.
        {"swoosh", {"Soft swoosh", "Big whoosh"}},
        // boom belongs to the rows hit and bass: punch (name 3), Impact (tag in any case, 2), deep (tag, 2).
        {"boom", {"Punchy clap", "Kick", "Sub"}},
        // The descriptor must match whole; names match as substrings.
        {"punchy", {"Punchy clap", "Snare"}},
        {"punch", {"Punchy clap", "Kick"}},
        {"WOOD door", {"Door"}},
        {"nothing-here", {}},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(names(store->search(QString::fromUtf8(query))), expected) << query;
}

// Catches Arabic words not reaching the English vocabulary, with or without their short-vowel marks.
TEST_F(LibrarySearchTest, ArabicQueriesWithAndWithoutMarks)
{
    for (const char* query : {"انفجار", "اِنْفِجَار"})
        EXPECT_EQ(names(store->search(QString::fromUtf8(query))), QStringList{"Explosion far"}) << query;
}

// The ranking written plainly: every record, every term, substring tests on the lower-cased texts.
QSet<QString> referenceTerms(const QString& word)
{
    QSet<QString> terms{word};
    for (const QString& english : SearchTerms::english(word, true)) {
        terms.insert(english);
        for (const auto& row : librarySynonyms()) {
            if (row.key == english)
                terms.unite(QSet<QString>(row.synonyms.cbegin(), row.synonyms.cend()));
        }
    }
    for (const auto& row : librarySynonyms()) {
        if (row.key == word || row.synonyms.contains(word)) {
            terms.insert(row.key);
            terms.unite(QSet<QString>(row.synonyms.cbegin(), row.synonyms.cend()));
        }
    }
    return terms;
}

QList<SoundItem> referenceSearch(const QList<SoundItem>& items, const QString& text)
{
    const QStringList words = SearchTerms::tokens(text.toLower());
    if (words.isEmpty())
        return items;
    std::vector<std::pair<int, SoundItem>> scored;
    for (const SoundItem& item : items) {
        int score = 0;
        for (const QString& w : words) {
            for (const QString& t : referenceTerms(w)) {
                const int weight = t == w ? 2 : 1;
                if (item.name.toLower().contains(t))
                    score += 3 * weight;
                if (std::any_of(item.tags.cbegin(), item.tags.cend(), [&](const QString& tag) { return tag.toLower().contains(t); }))
                    score += 2 * weight;
                if (item.descriptors.contains(t))
                    score += weight;
            }
        }
        if (score >= 1)
            scored.emplace_back(score, item);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<SoundItem> out;
    for (const auto& [score, item] : scored)
        out.append(item);
    return out;
}

// Catches the word index of names and tags missing matches the plain substring test finds:
// terms across punctuation and spaces ("glass breaking" from an Arabic word), terms inside longer
// words, marks and non-ASCII letters, digits, a record matching through several words or tags
// counted once, equal scores out of library order, and an index not rebuilt after a change or
// still finding a replaced record by its old name, tags or descriptors.
TEST(LibrarySearchReference, RankingEqualsThePlainSubstringRanking)
{
    QTemporaryDir dir;
    const QString f = dir.path();
    const QStringList names{"Big Whoosh", "whooshwhoosh", "Boombox-BOOM", "Glass breaking 02", "glass, breaking",
        "GLASSBREAKING", "Sci-Fi laser", "انفجار كبير", "بَاب خشب", "Door slam (take 2)", "Café crème", "x", "Take 1",
        "Sub drop", "Swoosh_03", "deep_bass", "Punchy clap", "thud-thud"};
    const QStringList tags{"glass breaking", "bass drop", "Impact", "deep bass", "sub-bass", "Transition", "زجاج",
        "whoosh", "hit", "magic chime", "a", "Crème", "low end"};
    const QStringList descriptors{"punchy", "hit", "dark", "short", "boom"};
    std::mt19937 rng(11);
    QJsonArray records;
    for (int i = 0; i < 240; ++i) {
        const auto pick = [&](const QStringList& from, int most) {
            QStringList out;
            for (int n = int(rng() % unsigned(most + 1)); n > 0; --n)
                out << from.at(qsizetype(rng() % unsigned(from.size())));
            return out;
        };
        QJsonObject o = record(f, names.at(qsizetype(rng() % unsigned(names.size()))) + (i % 3 ? QString() : QStringLiteral(" %1").arg(i)));
        o.insert(QStringLiteral("tags"), QJsonArray::fromStringList(pick(tags, 3)));
        o.insert(QStringLiteral("descriptors"), QJsonArray::fromStringList(pick(descriptors, 2)));
        records.append(o);
    }
    writeIndex(f, records);
    LibraryStore store(f);
    ASSERT_EQ(store.items().size(), 240);

    const QStringList queries{"w", "wh", "whoo", "whoosh", "boom", "glass", "زجاج", "كسر", "door slam", "sci-fi",
        "1", "2 take", "café", "CRÈME", "انفجار", "اِنْفِجَار", "بَاب", "hit hit", "punch", "a", "deep", "bass drop",
        "thud", "magic", "nothing"};
    // The whole ranking, its first few (Discover's matches) and the same ranking as positions.
    const auto check = [&](const char* when) {
        for (const QString& q : queries) {
            const QList<SoundItem> expected = referenceSearch(store.items(), q);
            EXPECT_EQ(store.search(q), expected) << when << ": " << q.toStdString();
            for (const qsizetype limit : {0, 1, 5, 100})
                EXPECT_EQ(store.search(q, limit), expected.mid(0, limit)) << when << ": " << q.toStdString() << " limit " << limit;
            QList<SoundItem> atPositions;
            for (const qsizetype i : store.searchPositions(q))
                atPositions.append(store.items().at(i));
            EXPECT_EQ(atPositions, expected) << when << ": " << q.toStdString() << " as positions";
        }
    };
    check("as opened");
    ::await(store.rename(store.items().at(5), QStringLiteral("Whoosh of glass")));
    ::await(store.update(store.items().at(9), [](SoundItem& s) {
        s.tags = {QStringLiteral("Boom")};
        s.descriptors = {QStringLiteral("dark")};
    }));
    check("after a rename and a change of tags and descriptors");
    ::await(store.rename(store.items().at(5), QStringLiteral("x")));
    check("after the same record renamed again");
    ::await(store.remove(store.items().at(0)));
    check("after changes");

    // Imports go in at the top and deletes take records from anywhere, a replaced one and a
    // newly imported one included.
    QTemporaryDir sources;
    const QString wav = AudioFixtures::tone(sources.path(), 8000, 1, 800);
    const auto import = [&](const QString& name, QStringList withTags) {
        SoundInfo info;
        info.name = name;
        ::await(store.importFile(wav, SoundOrigin::imported, std::move(withTags), info));
    };
    import(QStringLiteral("Glass whoosh 7"), {QStringLiteral("Boom"), QStringLiteral("زجاج")});
    import(QStringLiteral("Door slam"), {});
    check("after imports");
    import(QStringLiteral("Café thud"), {QStringLiteral("deep bass")});
    ::await(store.remove(store.items().at(1)));
    const auto renamed = std::find_if(store.items().cbegin(), store.items().cend(), [](const SoundItem& s) { return s.name == QStringLiteral("x"); });
    ASSERT_NE(renamed, store.items().cend());
    ::await(store.remove(*renamed));
    ::await(store.remove(store.items().at(120)));
    ::await(store.remove(store.items().back()));
    check("after imports and deletes");
    ::await(store.rename(store.items().at(0), QStringLiteral("Sub drop whoosh")));
    import(QStringLiteral("Take 12"), {QStringLiteral("hit")});
    ::await(store.remove(store.items().at(2)));
    check("after a rename, an import and a delete among the new records");
}

// Catches the share of numbers, the word list or the clean-up step being applied wrongly.
TEST(NamePolicyTest, GenericNames)
{
    const std::pair<const char*, bool> cases[] = {
        {"IMG_0042", true},
        {"Screen Recording 2025-01-02 at 10.11.12", true},
        {"Voice 001", true},
        {"clip-2", true},
        {"ab", true},
        {"   ", true},
        {"", true},
        {"Untitled", true},
        {"  New Recording (3)  ", true},
        {"12345", true},
        {"Take 1", false},
        {"Door slam", false},
        {"Final mix", false},
        {"Forest birds", false},
        {"انفجار", false},
    };
    for (const auto& [name, generic] : cases)
        EXPECT_EQ(NamePolicy::isGeneric(QString::fromUtf8(name)), generic) << name;
}

} // namespace
