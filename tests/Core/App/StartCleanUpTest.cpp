#include "AppFixture.h"

#include "Platform/AppPaths.h"
#include "Platform/Text.h"
#include "support/OtherCopy.h"

#include <QFuture>
#include <QSemaphore>
#include <QThreadPool>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class StartCleanUp : public AppFixture {
protected:
    // A pool of one thread for the start's sweep, held until release() or the end of the test.
    struct HeldSweep {
        QSemaphore held;
        QThreadPool pool;
        bool released = false;
        HeldSweep()
        {
            pool.setMaxThreadCount(1);
            pool.start([this] { held.acquire(); });
        }
        ~HeldSweep() { release(); }
        HeldSweep(const HeldSweep&) = delete;
        HeldSweep& operator=(const HeldSweep&) = delete;
        void release()
        {
            if (!std::exchange(released, true))
                held.release();
        }
    };

    // The pool of the start's sweep; its own thread when null.
    QThreadPool* sweepPool = nullptr;
    AppModel::Services services() override
    {
        AppModel::Services s = AppFixture::services();
        s.sweepPool = sweepPool;
        return s;
    }
};

// Catches the start-up clean-up deleting the user's files through a shared temporary folder that
// another user made first, with a link in it to the user's documents, and such a folder making
// every use of the temporary folder fail: the start says nothing, takes nothing through it, and a
// share goes into a folder of the program's own beside it.
TEST_F(StartCleanUp, LeavesAPlantedTemporaryFolderAlone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the planted folder to another user";
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString planted = QDir::tempPath() + QStringLiteral("/vantorell-") + QString::number(getuid());
    const QString documents = dir.filePath(QStringLiteral("Documents"));
    QDir().mkpath(documents);
    QFile letter(QDir(documents).filePath(QStringLiteral("letter.txt")));
    ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
    letter.close();
    ASSERT_EQ(::mkdir(QFile::encodeName(planted).constData(), 0777), 0);
    ::chmod(QFile::encodeName(planted).constData(), 0777);
    ASSERT_TRUE(QFile::link(documents, planted + QStringLiteral("/VantorellShare-x")));
    ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);

    const SoundItem rain = addSound(QStringLiteral("Rain"), 0.5);
    makeModel();
    model->startSweep().waitForFinished();
    EXPECT_TRUE(letter.exists());
    EXPECT_EQ(noticeText(), QString());
    model->addToStudio(rain, 0, 0, std::nullopt, EffectSettings{});
    const auto file = await(model->prepareShare(AppModel::ShareOptions{QString(), {}, ExportPreset::anyEditor, 0, 0}));
    ASSERT_TRUE(file) << noticeText().toStdString();
    EXPECT_TRUE(file->startsWith(planted + QStringLiteral("-2/VantorellShare-"))) << file->toStdString();
    EXPECT_TRUE(QFileInfo(planted + QStringLiteral("/VantorellShare-x")).isSymLink());
    EXPECT_EQ(QDir(planted).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("VantorellShare-x")});

    model.reset();
    AppPaths::removeFoldersLeftEmpty();
    QDir(planted + QStringLiteral("-2")).removeRecursively();
    QFile::remove(planted + QStringLiteral("/VantorellShare-x"));
    QDir().rmdir(planted);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

// Catches the program's sweeps taking the user's own files for its temporary ones: a sound named
// ".vantorell-take 1" keeps its library file across a start, and its auto-folder copy stays.
TEST_F(StartCleanUp, KeepsFilesNamedLikeTheProgram)
{
    const SoundItem take = addSound(QStringLiteral(".vantorell-take 1"));
    const QString libraryFile = library->filePath(take);
    const QString saved = dir.filePath(QStringLiteral("Library/FinalCut/.vantorell-take 2.wav"));
    QDir().mkpath(QFileInfo(saved).absolutePath());
    ASSERT_TRUE(QFile::copy(libraryFile, saved));
    makeModel();
    model.reset();
    makeModel();
    EXPECT_TRUE(QFileInfo::exists(libraryFile)) << libraryFile.toStdString();
    EXPECT_TRUE(QFileInfo::exists(saved));
}

// Catches a start sweeping away the share of another copy that is running: its folder and the mix
// in it stay, and the next start after that copy ended takes them.
TEST_F(StartCleanUp, LeavesTheSharesOfAnotherRunningCopy)
{
    AppPaths::removeFoldersLeftEmpty(); // this start's first use of the folder comes below
    const QString name = QStringLiteral("VantorellShare-") + Text::uuidString(QUuid::createUuid());
    const QString share = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")) + QStringLiteral("/vantorell/") + name;
    OtherCopy other;
    ASSERT_NO_FATAL_FAILURE(other.start(name, true));
    makeModel();
    model->startSweep().waitForFinished();
    EXPECT_TRUE(QFileInfo::exists(share + QStringLiteral("/Mix.wav")));
    model.reset();
    ASSERT_NO_FATAL_FAILURE(other.stop());

    AppPaths::removeFoldersLeftEmpty();
    makeModel();
    model->startSweep().waitForFinished();
    EXPECT_FALSE(QFileInfo::exists(share));
}

// A new name of the program's own form: "<prefix><UUID><suffix>".
QString ownName(const char* prefix, const char* suffix)
{
    return QLatin1String(prefix) + Text::uuidString(QUuid::createUuid()) + QLatin1String(suffix);
}

void writeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("RIFF");
}

// Catches renders and hand-over files that a quit cut short staying for good in the private
// temporary folder (a tmpfs in memory) or its Studio folder, a start taking them while another
// running copy may be using them, and a sweep that takes a name of another form, a folder, a link
// or what a link leads to.
TEST_F(StartCleanUp, TakesTheRendersEarlierRunsLeftInEveryFolderTheyGoTo)
{
    for (const bool anotherCopy : {true, false}) {
        SCOPED_TRACE(anotherCopy ? "beside another running copy" : "alone");
        AppPaths::removeFoldersLeftEmpty(); // this start's first use of the folder comes below
        const QString root = AppPaths::tempFolder();
        const QString studio = AppPaths::tempFolder(QStringLiteral("Studio"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.wav"));
        ASSERT_NO_FATAL_FAILURE(writeFile(elsewhere));
        const QStringList left = {
            root + u'/' + ownName("render-", ".wav"),
            root + u'/' + ownName("", ".wav"),
            root + u'/' + ownName("", ".m4a"),
            root + u'/' + ownName("", ""),
            studio + u'/' + ownName("render-", ".wav"),
        };
        const QStringList foreign = {
            root + QStringLiteral("/render-OLD.wav"),
            root + QStringLiteral("/notes.txt"),
            root + u'/' + ownName("render-", ".wav.txt"),
            root + u'/' + ownName("render-", ".wav").toLower(),
            studio + QStringLiteral("/Mix.wav"),
            studio + u'/' + ownName("x", ".wav"),
        };
        for (const QString& path : left + foreign)
            ASSERT_NO_FATAL_FAILURE(writeFile(path));
        const QString link = studio + u'/' + ownName("render-", ".wav");
        ASSERT_TRUE(QFile::link(elsewhere, link));
        const QString folder = root + u'/' + ownName("render-", ".wav");
        ASSERT_TRUE(QDir().mkdir(folder));

        OtherCopy other;
        if (anotherCopy) {
            AppPaths::removeFoldersLeftEmpty();
            ASSERT_NO_FATAL_FAILURE(other.start(QStringLiteral("Studio")));
        }
        makeModel();
        model->startSweep().waitForFinished();
        for (const QString& path : left)
            EXPECT_EQ(QFileInfo::exists(path), anotherCopy) << path.toStdString();
        for (const QString& path : foreign)
            EXPECT_TRUE(QFileInfo::exists(path)) << "gone: " << path.toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(QFileInfo(elsewhere).isFile());
        EXPECT_TRUE(QFileInfo(folder).isDir());
        model.reset();
        if (anotherCopy) {
            ASSERT_NO_FATAL_FAILURE(other.stop());
        }
        AppPaths::removeFoldersLeftEmpty();
        QDir(root).removeRecursively();
    }
}

// Catches a refused lock of the private temporary folder (a named pipe planted under its name)
// that the start does not say: the model's first notice is the refusal, with the folder and why.
TEST_F(StartCleanUp, SaysARefusedLockAtStart)
{
    // The program's own folder, as an earlier run left it.
    AppPaths::removeFoldersLeftEmpty();
    const QString root = AppPaths::tempFolder();
    ASSERT_NO_FATAL_FAILURE(writeFile(root + QStringLiteral("/notes.txt")));
    AppPaths::removeFoldersLeftEmpty();
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/notes.txt")));
    const QByteArray lock = QFile::encodeName(root + QStringLiteral("/vantorell.lock"));
    ASSERT_EQ(::mkfifo(lock.constData(), 0600), 0);

    makeModel();
    EXPECT_EQ(noticeText(), QStringLiteral("Vantorell won’t use the temporary folder “%1” because its lock "
                                           "“vantorell.lock” isn't a regular file.").arg(root));
    EXPECT_TRUE(noticeIsError());
    model.reset();
    ::unlink(lock.constData());
    QDir(root).removeRecursively();
}

// What an earlier run left in one share folder, and what the start after it leaves there.
struct LeftShare {
    const char* name;
    // The mix is written and noted by a run that has ended (else the folder has no note, as an
    // earlier version left it, or only a write cut short).
    bool noted;
    // Names put there afterwards (a name ending in '/' is a folder, a part file is one a killed
    // writer left); changeMix saves over the mix.
    QStringList added;
    bool changeMix;
    // What is left after the start: the names in the folder, or nothing when the folder is gone.
    std::optional<QStringList> kept;
};

// Catches the start taking what the user saved in a share folder (the picker leads there: another
// program's Save As, the file manager) together with the mix, or removing the folder with it: only
// the mix as the program wrote it, its note and the files of writes cut short go, and the folder
// only where nothing else is left in it. An earlier version's share, which has no note, keeps its
// mix: it cannot be told from a file of the user's.
TEST_F(StartCleanUp, TakesFromShareFoldersOnlyWhatTheProgramWrote)
{
    const QString part = QStringLiteral(".Mix.wav.vantorell-999999999-x.part");
    const LeftShare shares[] = {
        {"the mix alone", true, {}, false, std::nullopt},
        {"the mix, a write cut short", true, {part}, false, std::nullopt},
        {"the mix and what the user saved beside it", true,
         {QStringLiteral("Mix (mastered).wav"), QStringLiteral("notes.txt"), QStringLiteral("takes/")}, false,
         QStringList{QStringLiteral("Mix (mastered).wav"), QStringLiteral("notes.txt"), QStringLiteral("takes")}},
        {"the mix, saved over by the user", true, {}, true, QStringList{QStringLiteral("Mix.wav")}},
        {"an earlier version's mix", false, {QStringLiteral("Mix.wav")}, false, QStringList{QStringLiteral("Mix.wav")}},
        {"a share cut short", false, {part}, false, std::nullopt},
        {"a share emptied by the user", false, {}, false, std::nullopt},
    };
    AppPaths::removeFoldersLeftEmpty();
    const QString root = AppPaths::tempFolder();
    std::vector<QString> folders;
    for (const LeftShare& share : shares) {
        SCOPED_TRACE(share.name);
        const QString name = QStringLiteral("VantorellShare-") + Text::uuidString(QUuid::createUuid());
        const QString folder = root + u'/' + name;
        if (share.noted) {
            OtherCopy earlier;
            ASSERT_NO_FATAL_FAILURE(earlier.start(name, true));
        } else {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        for (const QString& added : share.added) {
            const QString path = folder + u'/' + added + (added.endsWith(u'/') ? QStringLiteral("take 1.wav") : QString());
            QDir().mkpath(QFileInfo(path).absolutePath());
            ASSERT_NO_FATAL_FAILURE(writeFile(path));
        }
        if (share.changeMix) {
            QFile mix(folder + QStringLiteral("/Mix.wav"));
            ASSERT_TRUE(mix.open(QIODevice::Append));
            mix.write("mastered");
        }
        folders.push_back(folder);
    }

    AppPaths::removeFoldersLeftEmpty(); // the end of the run the test stood for
    makeModel();
    model->startSweep().waitForFinished();
    for (size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(shares[i].name);
        if (!shares[i].kept) {
            EXPECT_FALSE(QFileInfo::exists(folders[i]));
            continue;
        }
        EXPECT_EQ(QDir(folders[i])
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
                      .join(u'|')
                      .toStdString(),
                  shares[i].kept->join(u'|').toStdString());
        if (shares[i].kept->contains(QStringLiteral("takes"))) {
            EXPECT_TRUE(QFileInfo::exists(folders[i] + QStringLiteral("/takes/take 1.wav")));
        }
    }
    // The next start leaves what stayed as it is.
    model.reset();
    AppPaths::removeFoldersLeftEmpty();
    makeModel();
    model->startSweep().waitForFinished();
    for (size_t i = 0; i < folders.size(); ++i) {
        if (shares[i].kept) {
            EXPECT_EQ(QDir(folders[i]).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                      shares[i].kept->size()) << shares[i].name;
        }
    }
}

// Catches the start's sweep holding up the window (it ran in the model's constructor, on the main
// thread) and a sweep still running at the end holding up the end or failing without its model:
// the model is made while the sweep's thread is held, and goes before it runs; then it runs.
TEST_F(StartCleanUp, SweepsOffTheStartAndTheEndNeverWaitsForIt)
{
    AppPaths::removeFoldersLeftEmpty();
    const QString root = AppPaths::tempFolder();
    QStringList left;
    for (int i = 0; i < 200; ++i) {
        for (const char* prefix : {"", "render-"}) {
            left << root + u'/' + ownName(prefix, ".wav");
            ASSERT_NO_FATAL_FAILURE(writeFile(left.last()));
        }
    }
    AppPaths::removeFoldersLeftEmpty(); // an earlier run's end
    // The sweep's one thread, held until the model is gone.
    HeldSweep sweeping;
    sweepPool = &sweeping.pool;

    makeModel();
    QFuture<void> sweep = model->startSweep();
    EXPECT_TRUE(AppModel::sweepingInBackground());
    for (const QString& path : std::as_const(left))
        ASSERT_TRUE(QFileInfo::exists(path)) << "swept before the model was made";
    model.reset();
    sweeping.release();
    sweep.waitForFinished();
    EXPECT_FALSE(AppModel::sweepingInBackground());
    for (const QString& path : std::as_const(left))
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
}

// Catches the start's sweep, still running, taking a sound being made for what an earlier run
// left: the data of a made sound goes into the library through a file named as those leftovers.
TEST_F(StartCleanUp, LeavesTheFileOfASoundBeingMade)
{
    AppPaths::removeFoldersLeftEmpty();
    const QString root = AppPaths::tempFolder();
    const QString leftover = root + u'/' + ownName("", ".wav");
    ASSERT_NO_FATAL_FAILURE(writeFile(leftover));
    AppPaths::removeFoldersLeftEmpty(); // an earlier run's end
    HeldSweep sweeping;
    sweepPool = &sweeping.pool;

    makeModel();
    QFile tone(toneFile(0.3));
    ASSERT_TRUE(tone.open(QIODevice::ReadOnly));
    QCoro::Task<SoundItem> making =
        library->importData(tone.readAll(), QStringLiteral("Rain"), QStringLiteral("wav"), SoundOrigin::generated, {});
    // The import's file is there until the import ends, which takes the event loop.
    QStringList files = QDir(root).entryList({QStringLiteral("*.wav")}, QDir::Files);
    files.removeOne(QFileInfo(leftover).fileName());
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    const QString made = root + u'/' + files.first();

    sweeping.release();
    model->startSweep().waitForFinished();
    EXPECT_FALSE(QFileInfo::exists(leftover)) << "the earlier run's file was kept";
    EXPECT_TRUE(QFileInfo::exists(made)) << "the sweep took the file of the sound being made";
    const SoundItem item = await(std::move(making));
    EXPECT_EQ(item.name, QStringLiteral("Rain"));
    EXPECT_FALSE(QFileInfo::exists(made));
}

} // namespace
