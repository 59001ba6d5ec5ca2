#include "Core/Common/FileNames.h"
#include "Core/Library/SoundItem.h"
#include "Core/Common/OnlineSound.h"

#include <QSet>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

struct CreditCase {
    const char* what;
    std::optional<QString> credit;
    std::optional<QString> license;
    std::optional<QString> pageURL;
    QString expected;
};

// Catches parts joined wrongly: an empty credit shown as "by ", a missing licence shown as "()".
TEST(SoundItemTest, CreditLineShowsOnlyThePartsThatArePresent)
{
    const CreditCase cases[] = {
        {"name only", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("\u201CRain\u201D")},
        {"empty credit with licence", QString(), QStringLiteral("CC BY"), std::nullopt,
            QStringLiteral("\u201CRain\u201D (CC BY)")},
        {"all parts", QStringLiteral("Ann"), QStringLiteral("CC0"), QStringLiteral("https://x.org/1"),
            QStringLiteral("\u201CRain\u201D by Ann (CC0) https://x.org/1")},
        {"empty licence is still shown", QStringLiteral("Ann"), QString(), std::nullopt,
            QStringLiteral("\u201CRain\u201D by Ann ()")},
    };
    for (const auto& c : cases) {
        SoundItem item;
        item.name = QStringLiteral("Rain");
        item.credit = c.credit;
        item.license = c.license;
        item.pageURL = c.pageURL;
        EXPECT_EQ(item.creditLine(), c.expected) << c.what;
    }
}

// Catches an origin raw string that drifts from what the index stores, or a lenient parse.
TEST(SoundItemTest, OriginRawStringsRoundTripExactly)
{
    for (auto origin : {SoundOrigin::imported, SoundOrigin::generated, SoundOrigin::cut})
        EXPECT_EQ(soundOriginFromString(toString(origin)), origin);
    EXPECT_EQ(toString(SoundOrigin::generated), QStringLiteral("generated"));
    EXPECT_FALSE(soundOriginFromString(QStringLiteral("Imported")));
    EXPECT_FALSE(soundOriginFromString(QStringLiteral("")));
}

// Catches a wrong reference date: createdAt counts seconds since 2001-01-01 00:00:00 UTC.
TEST(SoundItemTest, CreatedAtCountsFrom2001)
{
    const QDateTime date(QDate(2001, 1, 2), QTime(0, 0, 1, 500), QTimeZone::utc());
    EXPECT_DOUBLE_EQ(SoundItem::referenceSeconds(date), 86401.5);
    EXPECT_EQ(SoundItem::dateFromReference(86401.5), date);
}

// Catches a signed overflow (and a wrapped date) on a createdAt too large for 64-bit milliseconds.
TEST(SoundItemTest, CreatedAtOutOfRangeReadsAsTheReferenceDate)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    for (const double seconds : {9223371500000000.0, -9223372000000000.0, 1e300, -1e300})
        EXPECT_EQ(SoundItem::dateFromReference(seconds), reference) << seconds;
}

OnlineSound sampleSound()
{
    OnlineSound s;
    s.id = QStringLiteral("abc-1");
    s.title = QStringLiteral("Forest birds");
    s.url = QUrl(QStringLiteral("https://cdn.example.org/a.mp3"));
    s.duration = 12.5;
    s.license = QStringLiteral("by");
    s.tags = {QStringLiteral("Birds"), QStringLiteral("FOREST")};
    s.source = QStringLiteral("freesound");
    return s;
}

// Catches licence codes mis-mapped, unknown or empty codes shown as public domain ("CC0"), and a
// licence that asks for a credit taken for one that does not (non-commercial and no-derivatives
// ones ask too).
TEST(OnlineSoundTest, LicenseNameAndCreditFollowTheCode)
{
    struct Case {
        const char* code;
        const char* name;
        bool credit;
    };
    const Case cases[] = {
        {"cc0", "CC0", false},
        {"CC0", "CC0", false},
        {"PDM", "Public domain", false},
        {" pdm ", "Public domain", false},
        {"by", "CC BY", true},
        {"BY-SA", "CC BY-SA", true},
        {"by-nc", "BY-NC", true},
        {"by-nd", "BY-ND", true},
        {"by-nc-nd", "BY-NC-ND", true},
        {"sampling+", "SAMPLING+", true},
        {"", "", true},
        {"  ", "", true},
    };
    for (const Case& c : cases) {
        OnlineSound s = sampleSound();
        s.license = QString::fromUtf8(c.code);
        EXPECT_EQ(s.licenseName(), QString::fromUtf8(c.name)) << c.code;
        EXPECT_EQ(s.needsCredit(), c.credit) << c.code;
    }
}

// Catches info carrying too many tags, tags in their source case, or invented credit/page.
TEST(OnlineSoundTest, InfoCarriesFirstEightLowerCasedTagsAndOnlyPresentFields)
{
    OnlineSound s = sampleSound();
    s.tags.clear();
    for (int i = 1; i <= 12; ++i)
        s.tags << QStringLiteral("Tag%1").arg(i);
    const SoundInfo bare = s.info();
    EXPECT_EQ(bare.name, QStringLiteral("Forest birds"));
    ASSERT_EQ(bare.tags.size(), 8);
    EXPECT_EQ(bare.tags.front(), QStringLiteral("tag1"));
    EXPECT_EQ(bare.tags.back(), QStringLiteral("tag8"));
    EXPECT_EQ(bare.sourceID, QStringLiteral("abc-1"));
    EXPECT_EQ(bare.license, QStringLiteral("CC BY"));
    EXPECT_FALSE(bare.credit);
    EXPECT_FALSE(bare.pageURL);

    s.creator = QStringLiteral("Ann");
    s.pageURL = QUrl(QStringLiteral("https://freesound.org/s/1/"));
    const SoundInfo full = s.info();
    EXPECT_EQ(full.credit, QStringLiteral("Ann"));
    EXPECT_EQ(full.pageURL, QStringLiteral("https://freesound.org/s/1/"));

    // The address is carried as its encoded text, so spaces and non-ASCII letters stay escaped.
    const QString encoded = QStringLiteral("https://commons.wikimedia.org/wiki/File:Rain%20%D9%85%D8%B7%D8%B1.ogg");
    s.pageURL = QUrl(encoded);
    EXPECT_EQ(s.info().pageURL, encoded);
}

// Catches equality or hashing that ignores a field: popularity makes two records of one sound differ.
TEST(OnlineSoundTest, EqualityAndHashCoverEveryField)
{
    const OnlineSound a = sampleSound();
    OnlineSound b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.popularity = 3;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ((QSet<OnlineSound>{a, b}).size(), 2);
}

// Catches file names that escape their folder or break the file system, and a wrong 80-character
// or 200-byte cut.
TEST(FileNamesTest, SafeTable)
{
    const QString hundred = QString(60, QLatin1Char('a')) + QString(40, QLatin1Char('b'));
    const QString spaceAt80 = QString(79, QLatin1Char('x')) + QStringLiteral(" tail");
    const QString arabic = QString(90, QChar(0x0628)).replace(QChar(0x0628), QStringLiteral("\u0628\u0650"));
    const QString emoji = QStringLiteral("\U0001F600");
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a/b:c"), QStringLiteral("a-b-c")},
        {QStringLiteral("\\?*\"<>|"), QStringLiteral("-------")},
        {QStringLiteral("///"), QStringLiteral("---")},
        {QStringLiteral("  Door slam \n"), QStringLiteral("Door slam")},
        {QStringLiteral("   "), QStringLiteral("Sound")},
        {QString(), QStringLiteral("Sound")},
        {hundred, hundred.left(80)},
        {spaceAt80, QString(79, QLatin1Char('x')) + QLatin1Char(' ')},
        // Control characters inside the name become hyphens; at the ends they are white space.
        {QStringLiteral("a\tb\nc"), QStringLiteral("a-b-c")},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0x1B) + QChar(0x7F), QStringLiteral("a-b--")},
        {QStringLiteral("a") + QChar(0x9B) + QStringLiteral("b"), QStringLiteral("a-b")},
        // A name that would mean the folder itself or its parent.
        {QStringLiteral("."), QStringLiteral("Sound")},
        {QStringLiteral(" .. "), QStringLiteral("Sound")},
        {QStringLiteral("..."), QStringLiteral("Sound")},
        {QStringLiteral("../etc"), QStringLiteral("-etc")},
        // Never hidden, never in the form of the program's temporary files, which sweeps delete.
        {QStringLiteral(".X.vantorell-9999999-x"), QStringLiteral("X.vantorell-9999999-x")},
        {QStringLiteral(" . .profile"), QStringLiteral("profile")},
        {QStringLiteral("Take 1. Door"), QStringLiteral("Take 1. Door")},
        // Characters are user-perceived: a letter with its mark counts once.
        {arabic.left(100), arabic.left(100)},
        // Whole characters within 200 bytes of UTF-8, so the name fits the file system with a
        // number and an extension: 4-byte letters with marks, emoji, one huge character alone.
        {arabic, arabic.left(100)},
        {emoji.repeated(80), emoji.repeated(50)},
        {QStringLiteral("a") + QString(300, QChar(0x0301)), QStringLiteral("Sound")},
        // Invisible format characters could show another extension than the name has.
        {QStringLiteral("evil\u202Evaw.exe"), QStringLiteral("evilvaw.exe")},
        {QStringLiteral("a\u200Bb\u2066c\uFEFF"), QStringLiteral("abc")},
        // A half of a surrogate pair alone is no character and cannot be written as UTF-8.
        {QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b") + QChar(0xDE00), QStringLiteral("ab")},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(FileNames::safe(input), expected) << input.toStdString();
}

// Catches a cut between the halves of a surrogate pair: Qt 6.4 finds a character boundary inside
// U+1F991 when U+1011 follows, and the name then ends on half a character.
TEST(FileNamesTest, CutNeverSplitsASurrogatePair)
{
    const QString pair = QStringLiteral("\U0001F991\u1011");
    for (const QString& name : {pair.repeated(90), QStringLiteral("x") + pair.repeated(60), pair.repeated(41)}) {
        const QString safe = FileNames::safe(name);
        EXPECT_EQ(QString::fromUtf8(safe.toUtf8()), safe);
        EXPECT_LE(safe.toUtf8().size(), 200);
        EXPECT_TRUE(name.startsWith(safe));
    }
}

} // namespace
