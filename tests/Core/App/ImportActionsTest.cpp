#include "AppFixture.h"
#include "support/CaseNames.h"

#include <QSignalSpy>

namespace {

class ImportActions : public AppFixture {
protected:
    QString badFile()
    {
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("not audio at all");
        return path;
    }
};

// One file: the library shows with the new sound open and the one-file notice.
TEST_F(ImportActions, OneFileOpensIt)
{
    makeModel();
    model->setSection(AppSection::studio);
    QSignalSpy working(model.get(), &AppModel::isWorkingChanged);
    await(model->importURLs({QUrl::fromLocalFile(toneFile(0.4))}));
    ASSERT_EQ(library->items().size(), 1);
    EXPECT_EQ(model->selection(), library->items().first().id);
    EXPECT_EQ(model->section(), AppSection::library);
    EXPECT_EQ(noticeText(), QStringLiteral("Found the best part. Check it, then add it."));
    EXPECT_EQ(working.count(), 2);
    EXPECT_FALSE(model->isWorking());
}

// Three files with a failing one: the count is 2, the error replaces it at once and stays its whole
// 7.0 s, the success never comes back, the last good file is selected. Two with a failing one:
// "1 sound".
TEST_F(ImportActions, FailingFileAmongManyShowsItsError)
{
    makeModel();
    const QString a = toneFile(0.3);
    const QString c = toneFile(0.6);
    QStringList seen;
    QObject::connect(model.get(), &AppModel::noticeChanged, [&] {
        if (model->notice())
            seen.append(model->notice()->text);
    });
    await(model->importURLs({QUrl::fromLocalFile(a), QUrl::fromLocalFile(badFile()), QUrl::fromLocalFile(c)}));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], QStringLiteral("Added 2 sounds."));
    EXPECT_TRUE(seen[1].startsWith(QStringLiteral("notes")));
    EXPECT_TRUE(noticeIsError());
    ASSERT_EQ(library->items().size(), 2);
    EXPECT_EQ(model->selection(), library->items().first().id);
    EXPECT_NEAR(library->items().first().duration, 0.6, 0.01);
    const QUuid error = model->notice()->id;
    clock.advance(6999);
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->id, error);
    clock.advance(1);
    EXPECT_FALSE(model->notice());
    clock.advance(60000);
    EXPECT_EQ(seen.size(), 2);

    // One file of two: the count is said in the singular.
    clock.advance(60000);
    seen.clear();
    await(model->importURLs({QUrl::fromLocalFile(toneFile(0.4)), QUrl::fromLocalFile(badFile())}));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen[0], QStringLiteral("Added 1 sound."));
}

// Only failures: no success notice, nothing selected changes; no files: no notice at all.
TEST_F(ImportActions, NothingImported)
{
    makeModel();
    model->setSection(AppSection::find);
    await(model->importURLs({QUrl::fromLocalFile(badFile())}));
    EXPECT_TRUE(noticeIsError());
    EXPECT_EQ(model->section(), AppSection::find);
    EXPECT_EQ(model->selection(), std::nullopt);
    clock.advance(7000);
    await(model->importURLs({}));
    EXPECT_FALSE(model->notice());
    EXPECT_FALSE(model->isWorking());
}

struct HeardCase {
    const char* what;
    bool nameIsAuto;
    QList<HeardLabel> labels;
    QString heardName;
    QString expectedName;
    QStringList expectedTags;
};

class ApplyHeard : public ImportActions, public ::testing::WithParamInterface<HeardCase> {};

// What the editor heard renames a sound that still has an automatic name, with its thresholds.
TEST_P(ApplyHeard, Thresholds)
{
    const HeardCase& c = GetParam();
    SoundItem item = addSound(QStringLiteral("IMG_0042"));
    item = await(library->update(item, [&](SoundItem& s) {
        s.nameIsAuto = c.nameIsAuto;
        s.tags = {QStringLiteral("knock")};
    }));
    makeModel();
    model->editor().onHeard()(item, SoundHeard{c.heardName, {}, {}, c.labels});
    EXPECT_EQ(library->items().first().name, c.expectedName) << c.what;
    EXPECT_EQ(library->items().first().tags, c.expectedTags) << c.what;
}

INSTANTIATE_TEST_SUITE_P(AppModel, ApplyHeard,
    ::testing::Values(
        HeardCase{"user's own name", false, {{"door", 0.95}}, "Door", "IMG_0042", {"knock"}},
        HeardCase{"empty heard name", true, {{"door", 0.95}}, "", "IMG_0042", {"knock"}},
        HeardCase{"no labels", true, {}, "Door", "IMG_0042", {"knock"}},
        HeardCase{"first label at 0.74", true, {{"door", 0.74}}, "Door", "IMG_0042", {"knock"}},
        HeardCase{"voice first", true, {{"speech", 0.9}}, "Speech", "IMG_0042", {"knock"}},
        HeardCase{"one strong, one weak", true, {{"door", 0.9}, {"wood", 0.6}}, "Door", "Door", {"knock", "door"}},
        HeardCase{"two strong", true, {{"door", 0.8}, {"wood", 0.8}}, "Door", "Door", {"knock", "door", "wood"}},
        HeardCase{"tag already there", true, {{"knock", 0.8}, {"door", 0.8}}, "Knock", "Knock", {"knock", "door"}}),
    CaseNames::of(&HeardCase::what));

} // namespace
