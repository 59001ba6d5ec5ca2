#include "Printers.h"

#include "Core/Common/SearchTerms.h"
#include "support/CaseNames.h"

#include <QSet>
#include <gtest/gtest.h>

#include <optional>

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QStringList list(std::initializer_list<const char*> words)
{
    QStringList out;
    for (const char* w : words)
        out.append(QString::fromUtf8(w));
    return out;
}

} // namespace

// Catches a lost or shifted row while transcribing the dictionary and the affix lists.
TEST(SearchTermsTables, HaveTheirRowCounts)
{
    int keys = 0;
    QSet<QString> distinct;
    for (const SearchTerms::DictionaryRow& row : SearchTerms::dictionaryRows()) {
        ASSERT_NE(row.english[0], nullptr);
        ASSERT_NE(row.keys[0], nullptr);
        for (const char* key : row.keys) {
            if (key) {
                ++keys;
                distinct.insert(s(key));
            }
        }
    }
    EXPECT_EQ(SearchTerms::dictionaryRows().size(), 157u);
    EXPECT_EQ(keys, 252);
    EXPECT_EQ(distinct.size(), 252);
    // "يأكل" and "ياكل" fold onto one key.
    EXPECT_EQ(SearchTerms::dictionary().size(), 251);

    EXPECT_EQ(SearchTerms::stopWordRows().size(), 39u);
    // "أنتِ" loses its mark and joins "أنت".
    EXPECT_EQ(SearchTerms::stopWords().size(), 38);
    EXPECT_TRUE(SearchTerms::stopWords().contains(s("أنت")));
    EXPECT_FALSE(SearchTerms::stopWords().contains(s("أنتِ")));

    EXPECT_EQ(SearchTerms::prefixes().size(), 12u);
    EXPECT_EQ(SearchTerms::suffixes().size(), 10u);
    EXPECT_STREQ(SearchTerms::prefixes().front(), "عال");
    EXPECT_STREQ(SearchTerms::prefixes().back(), "س");
    EXPECT_STREQ(SearchTerms::suffixes().front(), "ات");
    EXPECT_STREQ(SearchTerms::suffixes().back(), "هم");
}

// Catches a dictionary whose lists lost their order or whose keys were not normalised.
TEST(SearchTermsTables, DictionaryKeysAreNormalisedWithListsInOrder)
{
    const auto& d = SearchTerms::dictionary();
    EXPECT_EQ(d.value(s("هوا")), list({"air", "whoosh"})); // "هواء" without its hamza
    EXPECT_EQ(d.value(s("هتاف")), list({"cheer", "crowd"}));
    // "ماشاءالله" is stored without its hamza; "الغاز" without its article.
    EXPECT_EQ(d.value(s("ماشاالله")), list({"mashallah"}));
    EXPECT_EQ(d.value(s("غاز")), list({"game"}));
    EXPECT_FALSE(d.contains(s("ماشاءالله")));
    for (auto it = d.cbegin(); it != d.cend(); ++it)
        EXPECT_EQ(SearchTerms::normalize(it.key()), it.key()) << it.key().toStdString();
}

// Catches mis-ranged Arabic blocks (the supplement block counts, Persian/Urdu forms too).
TEST(SearchTerms, ContainsArabic)
{
    EXPECT_TRUE(SearchTerms::containsArabic(s("door باب")));
    EXPECT_TRUE(SearchTerms::containsArabic(QString(QChar(0x0600))));
    EXPECT_TRUE(SearchTerms::containsArabic(QString(QChar(0x077F))));
    EXPECT_TRUE(SearchTerms::containsArabic(QString(QChar(0x064E)))); // a lone mark
    EXPECT_FALSE(SearchTerms::containsArabic(QString(QChar(0x0780)))); // Thaana
    EXPECT_FALSE(SearchTerms::containsArabic(QString(QChar(0xFEFB)))); // presentation form
    EXPECT_FALSE(SearchTerms::containsArabic(s("door slam")));
    EXPECT_FALSE(SearchTerms::containsArabic(QString()));
}

struct NormalizeCase {
    const char* word;
    const char* expected;
};

class Normalize : public testing::TestWithParam<NormalizeCase> {};

// Catches a wrong letter folding, marks or hamza left behind, or the article dropped too eagerly.
TEST_P(Normalize, FoldsTheWord)
{
    EXPECT_EQ(SearchTerms::normalize(s(GetParam().word)), s(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(SearchTerms, Normalize, testing::Values(
    NormalizeCase{"الباب", "باب"},          // article dropped (5 characters)
    NormalizeCase{"الم", "الم"},            // too short: the article-like start stays
    NormalizeCase{"الحب", "حب"},            // exactly 4 characters: dropped
    NormalizeCase{"مفاجأة", "مفاجاه"},      // hamza above -> alef, teh marbuta -> heh
    NormalizeCase{"إنذار", "انذار"},        // hamza below -> alef
    NormalizeCase{"آخر", "اخر"},            // madda -> alef
    NormalizeCase{"سؤال", "سال"},           // waw with hamza -> hamza -> removed
    NormalizeCase{"جائع", "جاع"},           // yeh with hamza -> hamza -> removed
    NormalizeCase{"ماء", "ما"},             // bare hamza removed
    NormalizeCase{"مستشفى", "مستشفي"},      // alef maksura -> yeh
    NormalizeCase{"البَابُ", "باب"},          // marks removed before the article rule
    NormalizeCase{"بـــاب", "باب"},         // elongation stroke removed
    NormalizeCase{"الءباب", "باب"},         // the hamza goes before the article rule
    NormalizeCase{"Door", "Door"},          // no case change
    NormalizeCase{"", ""}),
    CaseNames::of(&NormalizeCase::word));

// Catches stripping outside the short-vowel range or leaving the elongation stroke.
TEST(SearchTerms, StripMarksKeepsLettersAndOtherMarks)
{
    EXPECT_EQ(SearchTerms::stripMarks(s("أَنْتِ")), s("أنت"));
    EXPECT_EQ(SearchTerms::stripMarks(s("مـــرحباً")), s("مرحبا"));
    // Hamza carriers and the superscript alef (U+0670) are not stripped.
    EXPECT_EQ(SearchTerms::stripMarks(s("إلى")), s("إلى"));
    EXPECT_EQ(SearchTerms::stripMarks(QString(QChar(0x0670))), QString(QChar(0x0670)));
}

// Catches splitting at marks, dropping digits, or keeping punctuation in a token.
TEST(SearchTerms, TokensSplitAtNonLettersAndKeepMarks)
{
    EXPECT_EQ(SearchTerms::tokens(s("boom, انفجار!")), list({"boom", "انفجار"}));
    EXPECT_EQ(SearchTerms::tokens(s("ضَحِكَ  هنا")), list({"ضَحِكَ", "هنا"}));
    EXPECT_EQ(SearchTerms::tokens(s("level-up ٣ 8bit")), list({"level", "up", "٣", "8bit"}));
    EXPECT_EQ(SearchTerms::tokens(s(" ،؟ ")), QStringList());
}

// Catches affixes tried in the wrong order, the length limits off by one, or the word itself
// listed among its variants.
TEST(SearchTerms, Variants)
{
    EXPECT_EQ(SearchTerms::variants(s("سيارات")), list({"سيار", "يارات", "يار"}));
    EXPECT_EQ(SearchTerms::variants(s("والباب")), list({"باب", "الباب"}));
    EXPECT_EQ(SearchTerms::variants(s("وكلبها")), list({"وكلب", "كلبها", "كلب"}));
    // 3 characters: no prefix is tried, and a suffix may not leave only 2.
    EXPECT_EQ(SearchTerms::variants(s("بات")), QStringList());
    EXPECT_EQ(SearchTerms::variants(s("كلبي")), list({"كلب", "لبي"}));
}

struct DistanceCase {
    const char* a;
    const char* b;
    int expected;
};

class EditDistance : public testing::TestWithParam<DistanceCase> {};

// Catches a distance counted in UTF-16 units rather than characters, or an asymmetric table.
TEST_P(EditDistance, CountsCharacterEdits)
{
    const DistanceCase& c = GetParam();
    EXPECT_EQ(SearchTerms::editDistance(s(c.a), s(c.b)), c.expected);
    EXPECT_EQ(SearchTerms::editDistance(s(c.b), s(c.a)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(SearchTerms, EditDistance, testing::Values(
    DistanceCase{"", "", 0},
    DistanceCase{"abc", "", 3},
    DistanceCase{"kitten", "sitting", 3},
    DistanceCase{"انفجر", "انفجار", 1},
    DistanceCase{"بَ", "ت", 1},            // a letter with its mark is one character
    DistanceCase{"😀", "a", 1},            // a surrogate pair is one character
    DistanceCase{"ضحكو", "ضحكه", 1}),
    CaseNames::from([](const DistanceCase& c) { return std::string(c.a) + " to " + c.b; }));

struct EnglishCase {
    const char* word;
    bool fuzzy;
    QStringList expected;
};

class English : public testing::TestWithParam<EnglishCase> {};

// Catches lookups that miss the article, a prefix or suffix, marks, a typing error, or that
// accept an ambiguous near match.
TEST_P(English, LooksUpOneWord)
{
    const EnglishCase& c = GetParam();
    EXPECT_EQ(SearchTerms::english(s(c.word), c.fuzzy), c.expected) << c.word;
}

INSTANTIATE_TEST_SUITE_P(SearchTerms, English, testing::Values(
    EnglishCase{"الباب", false, {"door"}},
    EnglishCase{"البَابُ", false, {"door"}},
    EnglishCase{"والباب", false, {"door"}},
    EnglishCase{"وباب", false, {"door"}},
    EnglishCase{"ضحكات", false, {"laugh", "laughter"}},
    EnglishCase{"ضَحِكَات", false, {"laugh", "laughter"}},
    EnglishCase{"انفجر", true, {"explosion"}},
    EnglishCase{"انفجر", false, {}},
    EnglishCase{"ضحكو", true, {}},        // one edit from both ضحك and ضحكه
    EnglishCase{"كلاب", true, {}},        // one edit from both كلب and كلام
    EnglishCase{"سيارات", true, {}},
    EnglishCase{"مفاجأة", false, {"surprise", "stinger"}},
    EnglishCase{"هتاف", false, {"cheer", "crowd"}},
    EnglishCase{"يأكل", false, {"eating"}},
    EnglishCase{"مخيف جدا", false, {"horror"}},  // the two-word key, whole
    EnglishCase{"مخيفجدا", true, {"horror"}},    // one edit from it
    EnglishCase{"مخيفجدا", false, {}},
    EnglishCase{"باا", true, {}},         // under 4 characters: no fuzzy match
    EnglishCase{"door", true, {}}),
    CaseNames::of(&EnglishCase::word));

struct QueryCase {
    const char* text;
    std::optional<const char*> expected;
};

class OnlineQuery : public testing::TestWithParam<QueryCase> {};

// Catches stop words normalised before comparison, ASCII words lost or re-cased, Arabic words
// without a translation leaking into the query, or an empty query returned instead of none.
TEST_P(OnlineQuery, TurnsAnArabicPhraseIntoEnglish)
{
    const QueryCase& c = GetParam();
    const std::optional<QString> expected =
        c.expected ? std::optional<QString>(s(*c.expected)) : std::nullopt;
    EXPECT_EQ(SearchTerms::onlineQuery(s(c.text)), expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(SearchTerms, OnlineQuery, testing::Values(
    QueryCase{"أنا جوعان", "hungry"},
    QueryCase{"أَنَا جَوْعَان", "hungry"},
    QueryCase{"أنتِ جوعانه", "hungry"},          // a stop word typed with its mark
    QueryCase{"boom انفجار", "boom explosion"},
    QueryCase{"صوت باب", "door"},
    QueryCase{"door slam", std::nullopt},
    QueryCase{"ماء", "water"},                    // not the stop word ما, although it folds to it
    QueryCase{"ما", std::nullopt},
    QueryCase{"Whoosh صوت", "Whoosh"},
    QueryCase{"مفاجأة", "surprise"},
    QueryCase{"مخيف جدا", "scary"},
    QueryCase{"انفجر، رعد!", "explosion thunder"},
    QueryCase{"صوت", std::nullopt}),
    CaseNames::of(&QueryCase::text));
