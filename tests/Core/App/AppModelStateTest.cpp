#include "AppFixture.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "support/CaseNames.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringEncoder>

#include <unistd.h>

namespace {

class AppModelState : public AppFixture {
protected:
    // An audio file named as imports name them that no record names, as a killed import leaves it.
    QString plantOrphan()
    {
        QFile orphan(QDir(libraryFolder()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".wav"));
        EXPECT_TRUE(orphan.open(QIODevice::WriteOnly));
        return orphan.fileName();
    }
};

// Start-up opens the newest sound: it is the selection, the only member of multi, and the editor
// has it loaded; an empty library selects nothing and leaves the editor empty.
TEST_F(AppModelState, StartSelectsTheNewestSound)
{
    addSound(QStringLiteral("Older"));
    const SoundItem newest = addSound(QStringLiteral("Newest"));
    makeModel();
    EXPECT_EQ(model->selection(), newest.id);
    EXPECT_EQ(model->multi(), QSet<QUuid>{newest.id});
    ASSERT_TRUE(model->editor().item());
    EXPECT_EQ(model->editor().item()->id, newest.id);
    EXPECT_EQ(model->section(), AppSection::library);
    EXPECT_FALSE(model->isWorking());
    EXPECT_FALSE(model->notice());

    model.reset();
    library = std::make_unique<LibraryStore>(dir.filePath(QStringLiteral("Empty")));
    makeModel();
    EXPECT_EQ(model->selection(), std::nullopt);
    EXPECT_TRUE(model->multi().isEmpty());
    EXPECT_FALSE(model->editor().item());
}

// Catches audio that a killed import left being moved aside without a word: the start says once
// where it went, as a plain notice.
TEST_F(AppModelState, RecoveredFilesAreSaidOnce)
{
    addSound(QStringLiteral("Kept"));
    library.reset();
    const QString orphan = plantOrphan();
    openLibrary();
    makeModel();
    EXPECT_EQ(noticeText(), LibraryStore::recoveredNotice(1));
    EXPECT_FALSE(noticeIsError());
    EXPECT_TRUE(QFile::exists(QDir(libraryFolder()).filePath(QStringLiteral("Recovered/")) + QFileInfo(orphan).fileName()));
    EXPECT_EQ(LibraryStore::recoveredNotice(1),
              QStringLiteral("A sound file that no library entry named was moved to the \u201CRecovered\u201D folder in "
                             "the library folder."));
}

// Catches an index that cannot be read whole emptying the library without a word (an id in
// braces, as a hand edit leaves it): the start keeps the other sounds and says at once, as an
// error, how many entries were left out and where the original was kept; the next start says
// nothing more and moves no sound into "Recovered".
TEST_F(AppModelState, ADamagedIndexIsSaidAtOnce)
{
    addSound(QStringLiteral("Kept"));
    const SoundItem spoiled = addSound(QStringLiteral("Spoiled"));
    library.reset();
    const QString index = QDir(libraryFolder()).filePath(QStringLiteral("index.json"));
    QFile file(index);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray text = file.readAll();
    const QByteArray id = spoiled.id.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    ASSERT_TRUE(text.contains("\"" + id + "\""));
    text.replace("\"" + id + "\"", "\"{" + id + "}\"");
    file.resize(0);
    file.write(text);
    file.close();

    // Opened in the background, as the program opens its own library.
    library = std::make_unique<LibraryStore>(libraryFolder(), LibraryStore::Opening::inBackground);
    makeModel();
    ::await(library->untilLoaded());
    EXPECT_EQ(names(), QStringList{QStringLiteral("Kept")});
    const QStringList kept = QDir(libraryFolder()).entryList({QStringLiteral("index.json.unreadable-*")});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(noticeText(), QStringLiteral("Vantorell couldn't read 1 entry of your library's index and left it out. "
                                           "The original is kept as \u201C%1\u201D in the library folder.")
                                .arg(kept.front()));
    EXPECT_TRUE(noticeIsError());

    model.reset();
    library.reset();
    openLibrary();
    makeModel();
    EXPECT_FALSE(model->notice());
    EXPECT_EQ(names(), QStringList{QStringLiteral("Kept")});
    EXPECT_TRUE(QFile::exists(QDir(libraryFolder()).filePath(spoiled.fileName)));
    EXPECT_FALSE(QFileInfo::exists(QDir(libraryFolder()).filePath(QStringLiteral("Recovered"))));
}

// Catches a failed opening that leaves the library "loading" for good without a word (its
// failure was lost in the background task): the opening ends, the library is loaded and empty,
// and the reason is said at once as an error.
TEST_F(AppModelState, AFailedOpeningIsSaidAndEndsTheLoading)
{
    addSound(QStringLiteral("Kept"));
    library.reset();
    // An index in UTF-16 is written again in UTF-8 as it is opened: that write fails as an
    // allocation that cannot be had does.
    const QString index = QDir(libraryFolder()).filePath(QStringLiteral("index.json"));
    QFile file(index);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QStringEncoder utf16(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
    const QByteArray original = utf16(QString::fromUtf8(file.readAll()));
    file.resize(0);
    file.write(original);
    file.close();
    AtomicFile::setFaultHook([](const QString& path, AtomicFile::Step) -> std::optional<QString> {
        if (path.endsWith(QStringLiteral("/index.json")))
            throw std::bad_alloc();
        return std::nullopt;
    });
    const auto unhook = qScopeGuard([] { AtomicFile::setFaultHook({}); });

    library = std::make_unique<LibraryStore>(libraryFolder(), LibraryStore::Opening::inBackground);
    makeModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return library->isLoaded(); }, 60000));
    EXPECT_TRUE(names().isEmpty());
    EXPECT_EQ(noticeText(), QStringLiteral("Vantorell couldn't open your library: there isn't enough memory to read it. "
                                           "Nothing in it can be changed until Vantorell is started again."));
    EXPECT_TRUE(noticeIsError());
    EXPECT_FALSE(model->isWorking());
    QFile again(index);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), original);
}

// Catches audio that could not be moved aside (a file named "Recovered" is in the way) left
// without a word: the start says once why, as an error.
TEST_F(AppModelState, FilesThatCouldNotBeRecoveredAreSaid)
{
    addSound(QStringLiteral("Kept"));
    library.reset();
    QFile blocker(QDir(libraryFolder()).filePath(QStringLiteral("Recovered")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString orphan = plantOrphan();
    openLibrary();
    makeModel();
    EXPECT_EQ(noticeText(),
              QStringLiteral("A sound file that no library entry named couldn\u2019t be moved to the \u201CRecovered\u201D "
                             "folder in the library folder: a file of that name is in the way."));
    EXPECT_TRUE(noticeIsError());
    EXPECT_TRUE(QFile::exists(orphan));
}

// A shipped index that cannot be loaded is said once, as an error, instead of being ignored.
TEST_F(AppModelState, UnloadableSoundIndexIsSaid)
{
    const QString index = dir.filePath(QStringLiteral("sound-index.bin"));
    QFile file(index);
    file.open(QIODevice::WriteOnly);
    file.write("not deflate");
    file.close();
    qputenv("VANTORELL_INDEX", QFile::encodeName(index));
    auto s = services();
    s.loadSoundIndex = true;
    int said = 0;
    model = std::make_unique<AppModel>(library.get(), s);
    QObject::connect(model.get(), &AppModel::noticeChanged, [&] { said += model->notice() ? 1 : 0; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return said > 0; }, 60000));
    EXPECT_EQ(noticeText(), QStringLiteral("Vantorell couldn't load its offline sound index, so Discover searches online only."));
    EXPECT_TRUE(noticeIsError());
    QTest::qWait(20);
    EXPECT_EQ(said, 1);
    qunsetenv("VANTORELL_INDEX");
}

// First start: the defaults; a stored value that is not a Boolean counts as absent.
TEST_F(AppModelState, SettingsDefaultsAndStoredValues)
{
    makeModel();
    EXPECT_TRUE(model->alsoFinalCut());
    EXPECT_TRUE(model->shortOnlyByDefault());
    EXPECT_FALSE(model->createWithCredits());
    EXPECT_FALSE(model->hideCreditSounds());
    EXPECT_EQ(model->saveFolderPath(), std::nullopt);
    model.reset();

    defaults->setString(AppModel::alsoFinalCutKey, QStringLiteral("sometimes"));
    defaults->setBool(AppModel::shortOnlyByDefaultKey, false);
    defaults->setBool(AppModel::createWithCreditsKey, true);
    defaults->setBool(AppModel::hideCreditSoundsKey, true);
    defaults->setString(AppModel::saveFolderPathKey, dir.filePath(QStringLiteral("gone")));
    makeModel();
    EXPECT_TRUE(model->alsoFinalCut());
    EXPECT_FALSE(model->shortOnlyByDefault());
    EXPECT_TRUE(model->createWithCredits());
    EXPECT_TRUE(model->hideCreditSounds());
    // A folder that no longer exists stays stored.
    EXPECT_EQ(model->saveFolderPath(), dir.filePath(QStringLiteral("gone")));
    EXPECT_EQ(defaults->string(AppModel::saveFolderPathKey).value, dir.filePath(QStringLiteral("gone")));
}

// An equal assignment notifies nobody but is still written; none removes the save-folder key.
TEST_F(AppModelState, SettingWritesEveryAssignment)
{
    makeModel();
    QSignalSpy changed(model.get(), &AppModel::alsoFinalCutChanged);
    EXPECT_FALSE(defaults->contains(AppModel::alsoFinalCutKey));
    model->setAlsoFinalCut(true);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(defaults->boolean(AppModel::alsoFinalCutKey).has());
    model->setAlsoFinalCut(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(defaults->boolean(AppModel::alsoFinalCutKey).value);

    model->setSaveFolderPath(dir.path());
    EXPECT_TRUE(defaults->contains(AppModel::saveFolderPathKey));
    model->setSaveFolderPath(std::nullopt);
    EXPECT_FALSE(defaults->contains(AppModel::saveFolderPathKey));
}

// Only a folder is a save folder: a missing path and a plain file both fall back to the Desktop.
TEST_F(AppModelState, SaveFolderMustBeAFolder)
{
    makeModel();
    const QString folder = dir.filePath(QStringLiteral("Exports"));
    model->setSaveFolderPath(folder);
    EXPECT_EQ(model->saveFolder(), AppPaths::desktopFolder());
    QDir().mkpath(folder);
    EXPECT_EQ(model->saveFolder(), folder);

    const QString file = dir.filePath(QStringLiteral("plain.txt"));
    QFile(file).open(QIODevice::WriteOnly);
    model->setSaveFolderPath(file);
    EXPECT_EQ(model->saveFolder(), AppPaths::desktopFolder());
}

// Catches a notice replaced before it could be read, an error covered by a plain notice, notices
// said together of which only the last is seen, progress that holds up what follows it, and an
// older notice's timer clearing a newer one.
// A shown notice is left 2 s to be read (3.5 s for an error) before the next waiting one takes its
// place; each clears 3.5 s (7.0 s for an error) after it appeared.
TEST_F(AppModelState, NoticesWaitTheirTurnAndClearOnlyThemselves)
{
    makeModel();
    model->say(QStringLiteral("First"));
    clock.advance(1000);
    model->say(QStringLiteral("Second"));
    model->say(QStringLiteral("Third"));
    model->say(QStringLiteral("Second")); // already waiting: said once
    EXPECT_EQ(noticeText(), QStringLiteral("First"));
    clock.advance(1000);
    EXPECT_EQ(noticeText(), QStringLiteral("Second"));
    clock.advance(1999);
    EXPECT_EQ(noticeText(), QStringLiteral("Second"));
    clock.advance(1);
    EXPECT_EQ(noticeText(), QStringLiteral("Third"));
    clock.advance(3499); // the timers of the first two have passed meanwhile
    EXPECT_EQ(noticeText(), QStringLiteral("Third"));
    clock.advance(1);
    EXPECT_FALSE(model->notice());

    // A plain notice waits until the error has been read, then shows for its own 3.5 s.
    model->say(QStringLiteral("Broken"), true);
    const QUuid errorId = model->notice()->id;
    clock.advance(2000);
    model->say(QStringLiteral("Fixed"));
    EXPECT_EQ(model->notice()->id, errorId);
    clock.advance(1499);
    EXPECT_TRUE(noticeIsError());
    clock.advance(1);
    EXPECT_EQ(noticeText(), QStringLiteral("Fixed"));
    EXPECT_FALSE(noticeIsError());
    clock.advance(3499);
    EXPECT_TRUE(model->notice());
    clock.advance(1);
    EXPECT_FALSE(model->notice());

    // An error shows at once over a plain notice, and the plain one comes back after it.
    model->say(QStringLiteral("Saved"));
    clock.advance(500);
    model->say(QStringLiteral("Couldn't save"), true);
    EXPECT_TRUE(noticeIsError());
    clock.advance(3500);
    EXPECT_EQ(noticeText(), QStringLiteral("Saved"));
    clock.advance(3500);
    EXPECT_FALSE(model->notice());

    // Progress replaces progress at once, and any notice replaces it; progress waiting behind an
    // error is dropped once something newer is said.
    model->sayProgress(QStringLiteral("Naming 1 of 2\u2026"));
    model->sayProgress(QStringLiteral("Naming 2 of 2\u2026"));
    EXPECT_EQ(noticeText(), QStringLiteral("Naming 2 of 2\u2026"));
    model->say(QStringLiteral("Renamed 2 sounds."));
    EXPECT_EQ(noticeText(), QStringLiteral("Renamed 2 sounds."));
    clock.advance(2000);
    model->say(QStringLiteral("Offline"), true);
    model->sayProgress(QStringLiteral("Naming 1 of 2\u2026"));
    model->say(QStringLiteral("Renamed 1 sound."));
    clock.advance(3500);
    EXPECT_EQ(noticeText(), QStringLiteral("Renamed 1 sound."));
    clock.advance(3500);
    EXPECT_FALSE(model->notice());

    // The same text again renews the shown notice at once; an error clears after 7.0 s.
    model->say(QStringLiteral("Error"), true);
    const QUuid first = model->notice()->id;
    clock.advance(1000);
    model->say(QStringLiteral("Error"), true);
    EXPECT_NE(model->notice()->id, first);
    clock.advance(6999);
    EXPECT_TRUE(model->notice());
    clock.advance(1);
    EXPECT_FALSE(model->notice());
}

// Catches an action's corrected outcome bringing back what it replaced: a notice said in place of
// another takes the shown one's place at once for its whole time (7.0 s for an error, counted while
// it is seen) and the replaced one never shows again; one that waits behind an unread error is
// taken from the queue, and the new one waits in its place; one already gone changes nothing.
TEST_F(AppModelState, ANoticeSaidInsteadOfAnotherTakesItsPlaceForGood)
{
    makeModel();
    QStringList shown;
    QObject::connect(model.get(), &AppModel::noticeChanged, [&] {
        if (model->notice())
            shown.append(model->notice()->text);
    });
    model->setNoticeSeen(false); // not painted yet: no time counts
    const QUuid added = model->say(QStringLiteral("Added 2 sounds."));
    model->sayInstead(added, QStringLiteral("notes.txt is not a format Vantorell can read."), true);
    EXPECT_TRUE(noticeIsError());
    clock.advance(5000);
    model->setNoticeSeen(true);
    clock.advance(6999);
    EXPECT_TRUE(noticeIsError());
    clock.advance(1);
    EXPECT_FALSE(model->notice());
    clock.advance(60000);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Added 2 sounds."),
                                  QStringLiteral("notes.txt is not a format Vantorell can read.")}));

    shown.clear();
    model->say(QStringLiteral("Offline"), true);
    clock.advance(1000);
    const QUuid waiting = model->say(QStringLiteral("Added 1 sound."));
    model->sayInstead(waiting, QStringLiteral("Broken"), true);
    EXPECT_EQ(noticeText(), QStringLiteral("Offline"));
    clock.advance(2500);
    EXPECT_EQ(noticeText(), QStringLiteral("Broken"));
    clock.advance(6999);
    EXPECT_EQ(noticeText(), QStringLiteral("Broken"));
    clock.advance(60000);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Offline"), QStringLiteral("Broken")}));

    const QUuid gone = model->say(QStringLiteral("Saved"));
    clock.advance(3500);
    model->sayInstead(gone, QStringLiteral("Moved"));
    EXPECT_EQ(noticeText(), QStringLiteral("Moved"));
}

// Catches the notices of a start overwriting each other: the refusal of the temporary folder (an
// error) was replaced at once by the "Recovered" notice, so it could never be read. The error stays
// to be read, and the Recovered notice follows.
TEST_F(AppModelState, StartNoticesAreShownOneAfterTheOther)
{
    library.reset();
    QDir().mkpath(libraryFolder());
    QFile orphan(QDir(libraryFolder()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".wav"));
    ASSERT_TRUE(orphan.open(QIODevice::WriteOnly));
    orphan.close();
    openLibrary();
    // Without a runtime folder the temporary one lies under the temporary path; with files at its
    // name and at every name it could use instead, it is refused.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString name = QDir::tempPath() + QStringLiteral("/vantorell-") + QString::number(getuid());
    QStringList blocked{name};
    for (int number = 2; number <= 9; ++number)
        blocked << name + QStringLiteral("-%1").arg(number);
    for (const QString& path : std::as_const(blocked)) {
        QDir(path).removeRecursively();
        QFile block(path);
        ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    }

    makeModel();
    EXPECT_TRUE(noticeIsError());
    EXPECT_TRUE(noticeText().startsWith(QStringLiteral("Vantorell won\u2019t use the temporary folder"))) << noticeText().toStdString();
    clock.advance(3499);
    EXPECT_TRUE(noticeIsError());
    clock.advance(1);
    EXPECT_EQ(noticeText(), LibraryStore::recoveredNotice(1));
    clock.advance(3500);
    EXPECT_FALSE(model->notice());

    model.reset();
    for (const QString& path : std::as_const(blocked))
        QFile::remove(path);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

struct ClickCase {
    const char* what;
    int selectedBefore;       // index into the shown list, -1 for none
    QList<int> multiBefore;   // indices
    int clicked;
    bool command;
    bool shift;
    int selectedAfter;        // -1 for none
    QList<int> multiAfter;
};

class ClickTable : public AppModelState, public ::testing::WithParamInterface<ClickCase> {};

// The click rules: command beats shift, shift ranges run from the anchor, a plain click selects alone.
TEST_P(ClickTable, Clicks)
{
    const ClickCase& c = GetParam();
    for (int i = 0; i < 5; ++i)
        addSound(QStringLiteral("S%1").arg(5 - i));
    makeModel();
    const QList<SoundItem> shown = library->items();
    auto ids = [&](const QList<int>& indices) {
        QSet<QUuid> set;
        for (int i : indices)
            set.insert(shown[i].id);
        return set;
    };
    model->setSelection(c.selectedBefore < 0 ? std::nullopt : std::optional<QUuid>(shown[c.selectedBefore].id));
    model->setMulti(ids(c.multiBefore));
    model->click(shown[c.clicked], shown, c.command, c.shift);
    EXPECT_EQ(model->selection(),
              c.selectedAfter < 0 ? std::nullopt : std::optional<QUuid>(shown[c.selectedAfter].id))
        << c.what;
    EXPECT_EQ(model->multi(), ids(c.multiAfter)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(AppModel, ClickTable,
    ::testing::Values(
        ClickCase{"plain click on the selected sound", 2, {1, 2, 3}, 2, false, false, 2, {2}},
        ClickCase{"shift without anchor is plain", -1, {}, 3, false, true, 3, {3}},
        ClickCase{"shift from the fifth to the second", 4, {4}, 1, false, true, 4, {1, 2, 3, 4}},
        ClickCase{"command adds and opens", 0, {0}, 3, true, false, 3, {0, 3}},
        ClickCase{"command on the only selected keeps it", 2, {2}, 2, true, false, 2, {2}},
        ClickCase{"command removes the open one, first remaining opens", 3, {1, 3}, 3, true, false, 1, {1}},
        ClickCase{"command removes another, selection stays", 3, {1, 3}, 1, true, false, 3, {3}},
        ClickCase{"command and shift act as command", 4, {4}, 1, true, true, 1, {1, 4}}),
    CaseNames::of(&ClickCase::what));

// A shift click whose anchor is hidden by a filter acts as a plain click.
TEST_F(AppModelState, ShiftWithHiddenAnchorIsPlain)
{
    const SoundItem hidden = addSound(QStringLiteral("Hidden"));
    addSound(QStringLiteral("A"));
    addSound(QStringLiteral("B"));
    makeModel();
    model->setSelection(hidden.id);
    QList<SoundItem> shown = library->items();
    shown.removeLast();
    model->click(shown[0], shown, false, true);
    EXPECT_EQ(model->selection(), shown[0].id);
    EXPECT_EQ(model->multi(), QSet<QUuid>{shown[0].id});
}

// Select all keeps an existing selection and picks the first shown one only when none is set.
TEST_F(AppModelState, SelectAll)
{
    const SoundItem a = addSound(QStringLiteral("A"));
    const SoundItem b = addSound(QStringLiteral("B"));
    makeModel();
    model->selectAllInLibrary({a});
    EXPECT_EQ(model->selection(), b.id);
    EXPECT_EQ(model->multi(), QSet<QUuid>{a.id});
    model->setSelection(std::nullopt);
    model->selectAllInLibrary({});
    EXPECT_EQ(model->selection(), std::nullopt);
    EXPECT_TRUE(model->multi().isEmpty());
    model->selectAllInLibrary({a, b});
    EXPECT_EQ(model->selection(), a.id);
    EXPECT_EQ(model->multi(), (QSet<QUuid>{a.id, b.id}));
}

// Deleting the open sound moves the selection to the newest remaining one; deleting a sound that
// is not selected leaves the selection; deleting everything leaves none.
TEST_F(AppModelState, DeleteRepairsTheSelection)
{
    const SoundItem a = addSound(QStringLiteral("A"));
    const SoundItem b = addSound(QStringLiteral("B"));
    const SoundItem c = addSound(QStringLiteral("C"));
    makeModel();
    model->setMulti({b.id, c.id});
    model->setSelection(b.id);
    model->remove({a});
    EXPECT_EQ(model->selection(), b.id);
    EXPECT_EQ(model->multi(), (QSet<QUuid>{b.id, c.id}));

    model->remove({b});
    EXPECT_EQ(model->selection(), c.id);
    EXPECT_EQ(model->multi(), QSet<QUuid>{c.id});
    EXPECT_EQ(model->editor().item()->id, c.id);

    model->remove({c});
    EXPECT_EQ(model->selection(), std::nullopt);
    EXPECT_TRUE(model->multi().isEmpty());
    EXPECT_TRUE(library->items().isEmpty());
}

} // namespace
