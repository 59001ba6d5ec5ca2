#include "Core/Library/LibraryStore.h"
#include "Core/Library/NamePolicy.h"
#include "LibraryTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace LibraryTest;

namespace {

QJsonObject sound(const QString& folder, const QString& name, QStringList tags, QStringList descriptors = {})
{
    QJsonObject o = record(folder, name);
    o.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    o.insert(QStringLiteral("descriptors"), QJsonArray::fromStringList(descriptors));
    return o;
}

QStringList names(const QList<SoundItem>& items)
{
    QStringList out;
    for (const auto& i : items)
        out << i.name;
    return out;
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
