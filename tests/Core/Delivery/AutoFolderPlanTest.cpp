/*
 * Checks AutoFolder::plan with a table of cases: each row holds a library, a manifest of earlier
 * files and the folder's current file names, together with the steps that must come out. The
 * single test body feeds one row at a time to the planner and compares the whole list. The test
 * touches no disk, since the folder is only a set of names. The shared ids and manifest entry are
 * built before the table that copies them, and that order must stay.
 */
#include "Core/Delivery/AutoFolder.h"

#include "Platform/Text.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>
#include <ostream>

using Step = AutoFolder::Step;
using Kind = AutoFolder::Step::Kind;

// Readable failures: "create A.wav" / "rename Door.wav -> Gate.wav".
void PrintTo(const Step& step, std::ostream* os)
{
    // The old name is read on this branch only, because Kind::create() is made without one.
    if (step.kind.isRename())
        *os << "rename " << step.kind.from().toStdString() << " -> ";
    else
        *os << "create ";
    *os << step.fileName.toStdString() << " for " << Text::uuidString(step.id).toStdString();
}

namespace {

const QUuid idA(QStringLiteral("{6F1B0C2E-1111-4A4A-8B8B-00000000000A}"));
const QUuid idB(QStringLiteral("{6F1B0C2E-1111-4A4A-8B8B-00000000000B}"));
const QUuid idC(QStringLiteral("{6F1B0C2E-1111-4A4A-8B8B-00000000000C}"));

// Manifest entries are keyed by this text form of the id, not by the QUuid itself.
QString key(const QUuid& id)
{
    return Text::uuidString(id);
}

// The order of items is the library order and decides who gets the plain name first; existing is a
// set, so its order plays no part.
struct PlanCase {
    const char* what;
    std::vector<std::pair<QUuid, QString>> items;
    AutoFolder::Manifest manifest;
    QSet<QString> existing;
    std::vector<Step> expected;
};

// The entry holds the file name, then the sound's name it was made from. The name is compared
// uncleaned: "Door " differs from "Door", so a rename is planned although both give Door.wav.
const AutoFolder::Manifest doorEntry{{key(idA), {QStringLiteral("Door.wav"), QStringLiteral("Door")}}};

// Numbering starts at 2. For the change from Door to door, Door.wav has to leave the taken names
// first; otherwise the case-blind check would find it and give "door 2.wav".
const PlanCase planCases[] = {
    {"new sounds sharing a name get numbered names in library order",
     {{idA, QStringLiteral("A")}, {idB, QStringLiteral("B")}, {idC, QStringLiteral("A")}},
     {},
     {},
     {{idA, QStringLiteral("A.wav"), Kind::create()},
      {idB, QStringLiteral("B.wav"), Kind::create()},
      {idC, QStringLiteral("A 2.wav"), Kind::create()}}},
    {"a folder name differing only in case blocks the plain name",
     {{idA, QStringLiteral("A")}},
     {},
     {QStringLiteral("a.WAV")},
     {{idA, QStringLiteral("A 2.wav"), Kind::create()}}},
    {"numbering skips every taken number",
     {{idA, QStringLiteral("A")}},
     {},
     {QStringLiteral("A.wav"), QStringLiteral("A 2.wav")},
     {{idA, QStringLiteral("A 3.wav"), Kind::create()}}},
    {"a name empty after cleaning becomes Sound",
     {{idA, QStringLiteral("   ")}},
     {},
     {},
     {{idA, QStringLiteral("Sound.wav"), Kind::create()}}},
    {"an unchanged name plans nothing even when its file is gone",
     {{idA, QStringLiteral("Door")}},
     doorEntry,
     {},
     {}},
    {"a renamed sound whose file is present is renamed",
     {{idA, QStringLiteral("Gate")}},
     doorEntry,
     {QStringLiteral("Door.wav")},
     {{idA, QStringLiteral("Gate.wav"), Kind::rename(QStringLiteral("Door.wav"))}}},
    {"a rename onto a taken name is numbered",
     {{idA, QStringLiteral("Gate")}},
     doorEntry,
     {QStringLiteral("Door.wav"), QStringLiteral("Gate.wav")},
     {{idA, QStringLiteral("Gate 2.wav"), Kind::rename(QStringLiteral("Door.wav"))}}},
    {"the entry's file must be listed with the same case",
     {{idA, QStringLiteral("Gate")}},
     doorEntry,
     {QStringLiteral("door.wav")},
     {}},
    {"a rename that only changes case frees the old name first",
     {{idA, QStringLiteral("door")}},
     doorEntry,
     {QStringLiteral("Door.wav")},
     {{idA, QStringLiteral("door.wav"), Kind::rename(QStringLiteral("Door.wav"))}}},
    {"a new name with the same file name is renamed onto its own file",
     {{idA, QStringLiteral("Door ")}},
     doorEntry,
     {QStringLiteral("Door.wav")},
     {{idA, QStringLiteral("Door.wav"), Kind::rename(QStringLiteral("Door.wav"))}}},
    {"slashes and colons become hyphens",
     {{idA, QStringLiteral("Hit/Miss: take 2")}},
     {},
     {},
     {{idA, QStringLiteral("Hit-Miss- take 2.wav"), Kind::create()}}},
    {"an entry of a sound no longer in the library is ignored",
     {{idB, QStringLiteral("Door")}},
     doorEntry,
     {QStringLiteral("Door.wav")},
     {{idB, QStringLiteral("Door 2.wav"), Kind::create()}}},
    {"a name handed out to an earlier sound blocks a later rename",
     {{idB, QStringLiteral("Gate")}, {idA, QStringLiteral("Gate")}},
     doorEntry,
     {QStringLiteral("Door.wav")},
     {{idB, QStringLiteral("Gate.wav"), Kind::create()},
      {idA, QStringLiteral("Gate 2.wav"), Kind::rename(QStringLiteral("Door.wav"))}}},
    {"nothing in the library plans nothing", {}, doorEntry, {QStringLiteral("Door.wav")}, {}},
};

class AutoFolderPlan : public ::testing::TestWithParam<PlanCase> {};

} // namespace

// Catches every departure from the naming and rename rules: case-blind collisions, numbering,
// library order, case-sensitive file matching, freeing the old name, ignored stale entries.
TEST_P(AutoFolderPlan, PlansTheSteps)
{
    const PlanCase& c = GetParam();
    // The vectors must match in order as well as content, so the right steps in another sequence
    // fail too.
    EXPECT_EQ(AutoFolder::plan(c.items, c.manifest, c.existing), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoFolderPlan, ::testing::ValuesIn(planCases),
    CaseNames::of(&PlanCase::what));
