/*
 * Checks the Arabic labels given to sounds with English tags, first in the table of tag and label
 * pairs, then in the choice made for one sound. The choice cases rely on the table: a tag or term
 * without an entry there cannot supply a label.
 */
#include "Printers.h"

#include "Core/Search/ArabicLabels.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The id is a fixed placeholder, since the cases differ only in title and tags.
OnlineSound sound(const char* title, std::initializer_list<const char*> tags)
{
    OnlineSound out;
    out.id = QStringLiteral("1");
    out.title = s(title);
    for (const char* tag : tags)
        out.tags.append(s(tag));
    return out;
}

} // namespace

// Catches a lost pair, or a later duplicate overriding the first label of a tag.
TEST(ArabicLabelsTable, HasItsPairsAndFirstPairsStand)
{
    // 277 pairs yield 275 names because two pairs repeat an earlier tag and must not replace its
    // label.
    EXPECT_EQ(ArabicLabels::pairs().size(), 277u);
    const auto& names = ArabicLabels::names();
    EXPECT_EQ(names.size(), 275);
    EXPECT_EQ(names.value(QStringLiteral("rumble")), s("قصف"));
    EXPECT_EQ(names.value(QStringLiteral("growl")), s("زئير"));
    EXPECT_FALSE(names.values().contains(s("قرقرة")));
    EXPECT_STREQ(ArabicLabels::pairs().front().tag, "whoosh");
    EXPECT_STREQ(ArabicLabels::pairs().back().tag, "maqam");
    // Labels keep their marks exactly (U+0651 shadda, U+064E fatha).
    EXPECT_EQ(names.value(QStringLiteral("cork")), QStringLiteral(u"\u0641\u0644\u0651\u064A\u0646\u0629"));
    EXPECT_EQ(names.value(QStringLiteral("bonk")), QStringLiteral(u"\u0637\u064E\u0642"));
    // Tags must be stored in lower case: the capitalTag case below expects "Rain" to find the
    // entry for "rain".
    for (const ArabicLabels::Pair& pair : ArabicLabels::pairs())
        EXPECT_EQ(s(pair.tag), s(pair.tag).toLower()) << pair.tag;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores. An expected value of nullopt means no label at all.
struct LabelCase {
    const char* name;
    OnlineSound sound;
    QStringList terms;
    std::optional<const char*> expected;
};

class Label : public testing::TestWithParam<LabelCase> {};

// Catches tag order winning over a matching term, terms matched that the sound lacks, a
// case-sensitive tag lookup, and Arabic titles labelled again.
TEST_P(Label, PicksTheLabel)
{
    const LabelCase& c = GetParam();
    const std::optional<QString> expected =
        c.expected ? std::optional<QString>(s(*c.expected)) : std::nullopt;
    EXPECT_EQ(ArabicLabels::label(c.sound, c.terms), expected);
}

// For tags impact and door, the term door picks the door label although impact comes first; with
// rain and wind, which the sound lacks, the choice falls back to impact. A matching term without
// an entry, such as foley, is passed over for the next one.
INSTANTIATE_TEST_SUITE_P(ArabicLabels, Label, testing::Values(
    LabelCase{"termBeatsTagOrder", sound("Slam", {"impact", "door"}), {"door"}, "باب"},
    LabelCase{"firstLabelledTag", sound("Slam", {"impact", "door"}), {"rain", "wind"}, "صدمة"},
    LabelCase{"termTheSoundLacks", sound("Shards", {"glass"}), {"door"}, "زجاج"},
    LabelCase{"termInTitle", sound("Heavy Rain On Roof", {}), {"rain"}, "مطر"},
    LabelCase{"unknownTag", sound("Steps", {"foley"}), {"door"}, std::nullopt},
    LabelCase{"arabicTitleNotMarked", sound("مطر", {"rain"}), {}, "مطر"},
    LabelCase{"capitalTag", sound("Storm", {"Rain"}), {}, "مطر"},
    LabelCase{"unknownTermSkipped", sound("Foley door", {"door"}), {"foley", "door"}, "باب"},
    LabelCase{"noTags", sound("Something", {}), {}, std::nullopt}),
    [](const testing::TestParamInfo<LabelCase>& param) { return std::string(param.param.name); });
