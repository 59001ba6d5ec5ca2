#include "AppFixture.h"

#include "Platform/Text.h"
#include "support/PoolGate.h"

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

class AutoFolderActions : public AppFixture {
protected:
    QString target;
    std::optional<QString> listingFailure;

    void SetUp() override
    {
        AppFixture::SetUp();
        target = dir.filePath(QStringLiteral("Auto"));
        QDir().mkpath(target);
    }

    AppModel::Services services() override
    {
        auto s = AppFixture::services();
        s.listFolder = [this](QString folder, QString* error) -> std::optional<QSet<QString>> {
            if (listingFailure) {
                *error = *listingFailure;
                return std::nullopt;
            }
            QSet<QString> names;
            for (const auto& name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                names.insert(name);
            return names;
        };
        return s;
    }

    void choose(const QString& folder)
    {
        model->autoFolder().setChooser([folder](const QString&, const QString&) { return folder; });
        model->autoFolder().chooseFolder();
    }

    void turnOn()
    {
        choose(target);
        model->autoFolder().setEnabled(true);
    }

    void sync() { await(model->syncAutoFolder()); }

    // Lets a watcher's pass that has started run to its end.
    void settle()
    {
        QTest::qWait(1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->autoFolder().isSyncing(); }, 60000));
    }
};

// Off: nothing happens at all.
TEST_F(AutoFolderActions, OffDoesNothing)
{
    addSound(QStringLiteral("Rain"));
    makeModel();
    choose(target);
    sync();
    EXPECT_TRUE(filesIn(target).isEmpty());
    EXPECT_TRUE(model->autoFolder().manifest().isEmpty());
    EXPECT_FALSE(model->notice());
    EXPECT_FALSE(model->autoFolder().isSyncing());
}

// A first pass copies every sound under its name; a rename moves the file without a notice; a
// file the user deleted is not written again; a single new sound is counted as one.
TEST_F(AutoFolderActions, CopiesRenamesAndRespectsDeletions)
{
    addSound(QStringLiteral("Rain"));
    const SoundItem door = addSound(QStringLiteral("Door"));
    const SoundItem wind = addSound(QStringLiteral("Wind"));
    makeModel();
    turnOn();
    sync();
    EXPECT_EQ(filesIn(target), (QStringList{QStringLiteral("Door.wav"), QStringLiteral("Rain.wav"), QStringLiteral("Wind.wav")}));
    EXPECT_EQ(model->autoFolder().manifest().size(), 3);
    EXPECT_EQ(noticeText(), QStringLiteral("Copied 3 sounds to Auto."));
    EXPECT_FALSE(model->autoFolder().problem());

    clock.advance(4000);
    await(library->rename(door, QStringLiteral("Front Door")));
    QFile::remove(QDir(target).filePath(QStringLiteral("Wind.wav")));
    sync();
    EXPECT_EQ(filesIn(target), (QStringList{QStringLiteral("Front Door.wav"), QStringLiteral("Rain.wav")}));
    EXPECT_EQ(model->autoFolder().manifest().value(Text::uuidString(door.id)),
              (AutoFolder::Entry{QStringLiteral("Front Door.wav"), QStringLiteral("Front Door")}));
    EXPECT_EQ(model->autoFolder().copiedCount(), 3);
    EXPECT_FALSE(model->notice());
    Q_UNUSED(wind);

    addSound(QStringLiteral("Bell"));
    sync();
    EXPECT_EQ(noticeText(), QStringLiteral("Copied 1 sound to Auto."));
    EXPECT_FALSE(QDir(target).entryList(QDir::Hidden | QDir::Files).join(QString()).contains(QStringLiteral(".vantorell-")));
}

// Catches the pass sweeping away a copy whose name begins like the program's temporary files: it
// was deleted by the next pass and never written again. (A name never starts with a dot.)
TEST_F(AutoFolderActions, KeepsACopyNamedLikeTheProgram)
{
    addSound(QStringLiteral(".vantorell-take 1"));
    makeModel();
    turnOn();
    sync();
    const QString copy = QDir(target).filePath(QStringLiteral("vantorell-take 1.wav"));
    ASSERT_TRUE(QFileInfo::exists(copy));
    clock.advance(4000);
    addSound(QStringLiteral("Bell"));
    sync();
    EXPECT_TRUE(QFileInfo::exists(copy));
}

// A folder that cannot be opened records the problem without a notice; choosing again clears it.
TEST_F(AutoFolderActions, FolderThatIsGone)
{
    addSound(QStringLiteral("Rain"));
    makeModel();
    turnOn();
    QDir(target).removeRecursively();
    sync();
    EXPECT_EQ(model->autoFolder().problem(), QStringLiteral("Vantorell can't open that folder any more. Choose it again."));
    EXPECT_FALSE(model->notice());
    EXPECT_FALSE(model->autoFolder().isSyncing());

    const QString other = dir.filePath(QStringLiteral("Other"));
    QDir().mkpath(other);
    choose(other);
    sync();
    EXPECT_FALSE(model->autoFolder().problem());
    EXPECT_EQ(filesIn(other), QStringList{QStringLiteral("Rain.wav")});
}

// A folder that cannot be listed ends the pass with its problem: the user's own file of the same
// name is neither replaced nor claimed.
TEST_F(AutoFolderActions, ListingFailureWritesNothing)
{
    addSound(QStringLiteral("Rain"));
    makeModel();
    turnOn();
    QFile mine(QDir(target).filePath(QStringLiteral("Rain.wav")));
    mine.open(QIODevice::WriteOnly);
    mine.write("the user's own");
    mine.close();
    listingFailure = QStringLiteral("Input/output error");
    sync();
    EXPECT_EQ(model->autoFolder().problem(), QStringLiteral("Vantorell can't read that folder: Input/output error."));
    EXPECT_TRUE(model->autoFolder().manifest().isEmpty());
    mine.open(QIODevice::ReadOnly);
    EXPECT_EQ(mine.readAll(), QByteArray("the user's own"));
}

// A pass started while one runs returns at once.
TEST_F(AutoFolderActions, PassesDoNotOverlap)
{
    addSound(QStringLiteral("Rain"));
    addSound(QStringLiteral("Wind"));
    makeModel();
    turnOn();
    PoolGate gate; // the first pass's copies wait
    auto first = model->syncAutoFolder();
    EXPECT_TRUE(model->autoFolder().isSyncing());
    await(model->syncAutoFolder());
    EXPECT_TRUE(model->autoFolder().isSyncing());
    gate.open();
    await(std::move(first));
    EXPECT_EQ(filesIn(target).size(), 2);
}

// Catches a pass that records the old folder's files into the manifest of a folder chosen while
// it ran (the new folder then never got its sounds), and one that goes on copying to the old one.
TEST_F(AutoFolderActions, FolderChosenDuringAPassGetsItsOwnPass)
{
    addSound(QStringLiteral("Rain"));
    addSound(QStringLiteral("Wind"));
    addSound(QStringLiteral("Bell"));
    makeModel();
    turnOn();
    PoolGate gate; // the first copy waits until the other folder is chosen
    auto first = model->syncAutoFolder();
    ASSERT_TRUE(model->autoFolder().isSyncing());
    const QString other = dir.filePath(QStringLiteral("Other"));
    QDir().mkpath(other);
    choose(other);
    gate.open();
    await(std::move(first));
    EXPECT_FALSE(model->autoFolder().isSyncing());
    const QStringList all{QStringLiteral("Bell.wav"), QStringLiteral("Rain.wav"), QStringLiteral("Wind.wav")};
    EXPECT_EQ(filesIn(other), all);
    EXPECT_LT(filesIn(target).size(), 3) << "the old folder's pass ends at its next step";
    const AutoFolder::Manifest manifest = model->autoFolder().manifest();
    ASSERT_EQ(manifest.size(), 3);
    for (const AutoFolder::Entry& entry : manifest)
        EXPECT_TRUE(QFileInfo::exists(QDir(other).filePath(entry.file))) << entry.file.toStdString();
    EXPECT_EQ(noticeText(), QStringLiteral("Copied 3 sounds to Other."));
}

// Catches a rename whose new file name is the old one ("Door" to "Door ") failing on every pass
// with "File exists", and a case-only rename that is not done through a temporary name (on a
// file system that ignores case the new name is the file itself); another file with the new
// spelling is never replaced.
TEST_F(AutoFolderActions, RenamesOntoTheSameFileAndByCaseOnly)
{
    const SoundItem door = addSound(QStringLiteral("Door"));
    makeModel();
    turnOn();
    sync();
    const QString key = Text::uuidString(door.id);
    const QByteArray bytes = [&] {
        QFile f(QDir(target).filePath(QStringLiteral("Door.wav")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ASSERT_FALSE(bytes.isEmpty());
    const auto fileOf = [&](const QString& name) {
        QFile f(QDir(target).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    struct Case {
        const char* what;
        QString name;
        QStringList files;
        QString entryFile;
        bool problem;
    };
    QFile theirs(QDir(target).filePath(QStringLiteral("DOOR.wav")));
    for (const Case& c : {Case{"same file", QStringLiteral("Door "), {QStringLiteral("Door.wav")}, QStringLiteral("Door.wav"), false},
                          Case{"case only", QStringLiteral("door"), {QStringLiteral("door.wav")}, QStringLiteral("door.wav"), false},
                          Case{"another file has the spelling", QStringLiteral("DOOR"),
                               {QStringLiteral("DOOR.wav"), QStringLiteral("door.wav")}, QStringLiteral("door.wav"), true}}) {
        if (c.problem) {
            theirs.open(QIODevice::WriteOnly);
            theirs.write("the user's own");
            theirs.close();
        }
        SoundItem stored = door;
        for (const SoundItem& item : library->items())
            if (item.id == door.id)
                stored = item;
        await(library->rename(stored, c.name));
        sync();
        EXPECT_EQ(filesIn(target), c.files) << c.what;
        EXPECT_EQ(model->autoFolder().manifest().value(key).file, c.entryFile) << c.what;
        EXPECT_EQ(model->autoFolder().problem().has_value(), c.problem) << c.what;
        EXPECT_EQ(fileOf(c.entryFile), bytes) << c.what;
        if (!c.problem) {
            EXPECT_EQ(model->autoFolder().manifest().value(key).name, c.name) << c.what;
        }
    }
    EXPECT_EQ(fileOf(QStringLiteral("DOOR.wav")), QByteArray("the user's own"));
}

// The watcher runs a pass at once and one about a second after a change of names, the switch or
// the folder, not before.
TEST_F(AutoFolderActions, WatcherFollowsChanges)
{
    const SoundItem rain = addSound(QStringLiteral("Rain"));
    makeModel();
    turnOn();
    model->watchAutoFolder();
    settle();
    EXPECT_EQ(filesIn(target), QStringList{QStringLiteral("Rain.wav")});

    await(library->rename(rain, QStringLiteral("Storm")));
    clock.advance(999);
    settle();
    EXPECT_EQ(filesIn(target), QStringList{QStringLiteral("Rain.wav")});
    clock.advance(1);
    settle();
    EXPECT_EQ(filesIn(target), QStringList{QStringLiteral("Storm.wav")});

    model->autoFolder().setEnabled(false);
    clock.advance(1000);
    settle();
    addSound(QStringLiteral("Bell"));
    clock.advance(1000);
    settle();
    EXPECT_EQ(filesIn(target), QStringList{QStringLiteral("Storm.wav")});
    model->autoFolder().setEnabled(true);
    clock.advance(1000);
    settle();
    EXPECT_EQ(filesIn(target), (QStringList{QStringLiteral("Bell.wav"), QStringLiteral("Storm.wav")}));

    const QString other = dir.filePath(QStringLiteral("Other"));
    QDir().mkpath(other);
    choose(other);
    clock.advance(1000);
    settle();
    EXPECT_EQ(filesIn(other).size(), 2);
    model->stopWatchingAutoFolder();
}

// Runs a manifest update past a real file-size limit and exits with 0 when the failure shows as
// an error notice with the system's reason and the update reaches the file once writes work again.
void manifestUnderFileSizeLimit(AppModel& model, UserDefaults& defaults)
{
    defaults.sync();
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur = rlim_t(QFileInfo(defaults.fileName()).size() + 64);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::_Exit(11);
    AutoFolder::Manifest entries;
    for (int i = 0; i < 50; ++i)
        entries.insert(Text::uuidString(QUuid::createUuid()), {QStringLiteral("Sound %1.wav").arg(i), QStringLiteral("Sound %1").arg(i)});
    model.autoFolder().record(entries, std::nullopt);
    if (!model.notice() || !model.notice()->isError
        || model.notice()->text != UserDefaults::writeFailedSentence(QStringLiteral("File too large"))) {
        fprintf(stderr, "notice: %s\n", model.notice() ? qPrintable(model.notice()->text) : "none");
        std::_Exit(12);
    }
    limit.rlim_cur = unlimited;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::_Exit(13);
    if (!defaults.sync())
        std::_Exit(14);
    QFile file(defaults.fileName());
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (!text.contains("Sound 49.wav")) {
        fprintf(stderr, "file: %s\n", text.left(300).constData());
        std::_Exit(15);
    }
    std::_Exit(0);
}

// Catches settings writes that failed without a word (a full disk kept the old file and the
// auto folder's record of its copies was lost at the next start).
TEST_F(AutoFolderActions, ManifestThatCannotBeWrittenIsReportedAndKept)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    makeModel();
    EXPECT_EXIT(manifestUnderFileSizeLimit(*model, *defaults), ::testing::ExitedWithCode(0), "");
}

// Catches a pass over a library still being read: its empty list would make the pass forget the
// sounds it copied before (and copy them again under new names once they arrive).
TEST_F(AutoFolderActions, NoPassBeforeTheLibraryIsRead)
{
    addSound(QStringLiteral("Rain"));
    makeModel();
    turnOn();
    sync();
    ASSERT_EQ(model->autoFolder().manifest().size(), 1);

    model.reset();
    library = std::make_unique<LibraryStore>(libraryFolder(), LibraryStore::Opening::inBackground);
    makeModel();
    model->watchAutoFolder();
    // Making the model may already turn the event loop (and let the library arrive).
    if (!library->isLoaded()) {
        sync();
        EXPECT_EQ(model->autoFolder().manifest().size(), 1);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return library->isLoaded(); }, 60000));
    settle();
    EXPECT_EQ(filesIn(target), QStringList{QStringLiteral("Rain.wav")});
    EXPECT_EQ(model->autoFolder().manifest().size(), 1);
    model->stopWatchingAutoFolder();
}

} // namespace
