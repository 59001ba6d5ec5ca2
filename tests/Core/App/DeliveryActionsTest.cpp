#include "AppFixture.h"

#include "Core/Delivery/DragStaging.h"
#include "Platform/AppPaths.h"
#include "Platform/LongWork.h"
#include "support/FileSizeLimit.h"
#include "support/OtherUser.h"
#include "support/PoolGate.h"
#include "support/TestPaths.h"

#include <QDirIterator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using TestPaths::bytesOf;

// A model over a library of its own, with every notice it shows recorded in order; the drag
// folder starts empty.
class DragActions : public AppFixture {
protected:
    QStringList said;

    void SetUp() override
    {
        AppFixture::SetUp();
        AppPaths::removeFolder(DragStaging::root());
        QFile::remove(DragStaging::root());
    }

    void start()
    {
        makeModel();
        QObject::connect(model.get(), &AppModel::noticeChanged, [this] {
            if (model->notice() && (said.isEmpty() || said.last() != model->notice()->text))
                said << model->notice()->text;
        });
    }

    // What is said once every waiting notice had its turn.
    QStringList allSaid()
    {
        for (int i = 0; i < 10; ++i)
            clock.advance(4000);
        return said;
    }

    // Every file under the drag folder, hidden ones too.
    static QStringList filesUnderDragFolder()
    {
        QStringList files;
        QDirIterator it(DragStaging::root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    static std::function<bool()> held(bool isHeld)
    {
        return [isHeld] { return isHeld; };
    }

    // Opens item in the editor with fx, its parts as given.
    void edit(const SoundItem& item, const EffectSettings& fx)
    {
        model->setSelection(item.id);
        model->editor().setEffects(fx);
    }
};

// Catches a drag that starts late though its file is there (the drag must start from the same
// move), one that starts after the user let go, and a made file not handed by the next drag: the
// first drag makes the copy and, the button released meanwhile, says it is ready; the next one
// hands it at once.
TEST_F(DragActions, MadeFilesAreHandedWhileStillWantedAndReadyOnesAtOnce)
{
    const SoundItem bell = addSound(QStringLiteral("Bell"));
    start();
    auto first = model->prepareDrag({bell}, held(false));
    EXPECT_EQ(said.value(0), QStringLiteral("Preparing \u201CBell\u201D for dragging\u2026 Press Esc to cancel."));
    EXPECT_TRUE(await(std::move(first)).urls.isEmpty()) << "a drag after the button came up";
    EXPECT_EQ(noticeText(), QStringLiteral("\u201CBell\u201D is ready to drag."));
    EXPECT_FALSE(model->isPreparingDrag());

    auto again = model->prepareDrag({bell}, held(false));
    ASSERT_TRUE(again.isReady()) << "a file already there is waited for";
    const auto files = await(std::move(again));
    ASSERT_EQ(files.urls.size(), 1);
    const QString handed = files.urls.first().toLocalFile();
    EXPECT_TRUE(handed.startsWith(DragStaging::root() + QLatin1Char('/')));
    EXPECT_EQ(bytesOf(handed), bytesOf(library->filePath(bell)));
    EXPECT_EQ(files.label, QStringLiteral("Bell"));
}

// Catches the library's own file handed where a copy cannot be made (a delete from the library
// would take the project's file), and a failure left unsaid: what fails is named with the system's
// reason, the rest of the drag goes on, and a drag with nothing made carries nothing.
TEST_F(DragActions, WhatCannotBeMadeIsSaidAndTheLibrarysFileNeverHanded)
{
    const SoundItem door = addSound(QStringLiteral("Door"));
    const SoundItem bell = addSound(QStringLiteral("Bell"));
    start();
    ASSERT_TRUE(QFile::remove(library->filePath(bell)));
    const auto some = dragged({bell, door});
    ASSERT_EQ(some.urls.size(), 1);
    EXPECT_EQ(bytesOf(some.urls.first().toLocalFile()), bytesOf(library->filePath(door)));
    EXPECT_EQ(allSaid().filter(QStringLiteral("Couldn't")),
              QStringList{QStringLiteral("Couldn't prepare \u201CBell\u201D for dragging: No such file or directory.")});

    // The drag folder's place taken by a file: nothing can be made, and the notice says what is
    // in the way.
    said.clear();
    AppPaths::removeFolder(DragStaging::root());
    QFile blocker(DragStaging::root());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto none = dragged({door, bell});
    EXPECT_TRUE(none.urls.isEmpty()) << none.urls.value(0).toString().toStdString();
    const QStringList failures = allSaid().filter(QStringLiteral("Couldn't"));
    ASSERT_EQ(failures.size(), 2) << failures.join(u'\n').toStdString();
    EXPECT_EQ(failures[0], QStringLiteral("Couldn't prepare \u201CDoor\u201D for dragging: what is at \u201C%1\u201D is a "
                                          "file, not a folder. Move it away and drag again.")
                               .arg(DragStaging::root()));
    EXPECT_EQ(failures[1], QStringLiteral("Couldn't prepare \u201CBell\u201D for dragging: No such file or directory."));
    QFile::remove(DragStaging::root());
}

// Catches a drag whose "Dragged" folder is in the way that says only the system's "Not a
// directory." or "Permission denied.": the notice names what is there and what to do, for a
// sound and for a part, and nothing is made or changed there.
TEST_F(DragActions, WhatIsInTheWayOfTheDragFolderIsNamed)
{
    const SoundItem door = addSound(QStringLiteral("Door"));
    start();
    const QString root = DragStaging::root();
    const QString gone = dir.filePath(QStringLiteral("Moved away"));
    const QString note = dir.filePath(QStringLiteral("note.txt"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(root).path()));
    QFile(note).open(QIODevice::WriteOnly);
    struct Case {
        const char* what;
        std::function<void()> plant;
        QString reason;
    };
    const Case cases[] = {
        {"a file", [&] { QFile(root).open(QIODevice::WriteOnly); },
         QStringLiteral("what is at \u201C%1\u201D is a file, not a folder. Move it away and drag again.").arg(root)},
        {"a link to nowhere", [&] { QFile::link(gone, root); },
         QStringLiteral("what is at \u201C%1\u201D is a link to \u201C%2\u201D, which is not there. Put that folder back, "
                        "or remove the link, and drag again.")
             .arg(root, gone)},
        {"a link to a file", [&] { QFile::link(note, root); },
         QStringLiteral("what is at \u201C%1\u201D is a link to \u201C%2\u201D, which is not a folder. Move the link "
                        "away and drag again.")
             .arg(root, note)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(root);
        c.plant();
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(root).constData(), &before), 0);
        said.clear();
        EXPECT_TRUE(dragged({door}).urls.isEmpty());
        model->setSelection(door.id);
        parts = {{0, 0.2, QStringLiteral("Knock")}, {0.25, 0.45, QStringLiteral("Creak")}};
        EXPECT_TRUE(draggedParts().urls.isEmpty());
        const QString sound = QStringLiteral("Couldn't prepare \u201CDoor\u201D for dragging: ") + c.reason;
        const QString part =
            QStringLiteral("Couldn't prepare \u201CDoor \u2013 Knock\u201D and \u201CDoor \u2013 Creak\u201D for dragging: ")
            + c.reason;
        const QStringList failures = allSaid().filter(QStringLiteral("Couldn't"));
        EXPECT_EQ(failures, QStringList({sound, part})) << failures.join(u'\n').toStdString();
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(root).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        EXPECT_FALSE(QFileInfo::exists(gone)) << "the link was followed";
        EXPECT_EQ(QFileInfo(note).size(), 0);
    }
    QFile::remove(root);
}

// Under a file-size limit (a full disk fails the same way), the copy fails with the system's
// reason; nothing is handed and nothing half-written stays. Exits 0 when all of that holds.
[[noreturn]] void dragUnderFileSizeLimit(DragActions& test, AppModel& model, const SoundItem& bell)
{
    if (!limitFileSize(4096))
        std::_Exit(10);
    auto preparing = model.prepareDrag({bell}, [] { return true; });
    const auto files = await(std::move(preparing));
    if (!files.urls.isEmpty())
        std::_Exit(11);
    const QString text = model.notice() ? model.notice()->text : QString();
    if (text != QStringLiteral("Couldn't prepare \u201CBell\u201D for dragging: File too large.") || !model.notice()->isError) {
        std::fprintf(stderr, "said: %s\n", qPrintable(text));
        std::_Exit(12);
    }
    Q_UNUSED(test);
    QDirIterator it(DragStaging::root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    if (it.hasNext()) {
        std::fprintf(stderr, "left: %s\n", qPrintable(it.next()));
        std::_Exit(13);
    }
    std::_Exit(0);
}

class DragActionsDeathTest : public DragActions {};

// Catches a copy past the file-size limit handed (cut short) or dropped unsaid.
TEST_F(DragActionsDeathTest, AFileSizeLimitIsSaidAndNothingIsHanded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SoundItem bell = addSound(QStringLiteral("Bell"));
    start();
    EXPECT_EXIT(dragUnderFileSizeLimit(*this, *model, bell), ::testing::ExitedWithCode(0), "");
}

// In a "Dragged" folder of the user's own that the user cannot add to (as another user where the
// test runs as root, whom no mode stops), a drag says so and what to do. Exits 0 when it does.
[[noreturn]] void dragIntoAFolderNotToBeChanged(AppModel& model, const SoundItem& door)
{
    if (::geteuid() == 0
        && (::setgroups(0, nullptr) != 0 || ::setresgid(OtherUser::group, OtherUser::group, OtherUser::group) != 0
            || ::setresuid(OtherUser::id, OtherUser::id, OtherUser::id) != 0))
        std::_Exit(10);
    auto preparing = model.prepareDrag({door}, [] { return true; });
    if (!await(std::move(preparing)).urls.isEmpty())
        std::_Exit(11);
    const QString text = model.notice() ? model.notice()->text : QString();
    const QString expected = QStringLiteral("Couldn't prepare \u201CDoor\u201D for dragging: you cannot add files to the "
                                            "folder \u201C%1\u201D. Allow yourself to change it, or move it away, and "
                                            "drag again.")
                                 .arg(DragStaging::root());
    if (text != expected) {
        std::fprintf(stderr, "said: %s\n", qPrintable(text));
        std::_Exit(12);
    }
    std::_Exit(0);
}

// Catches a "Permission denied." that names nothing where "Dragged" is a folder the user cannot
// write.
TEST_F(DragActionsDeathTest, AFolderTheUserCannotChangeIsNamed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SoundItem door = addSound(QStringLiteral("Door"));
    start();
    ASSERT_TRUE(QDir().mkpath(DragStaging::root()));
    if (::geteuid() == 0) {
        if (const QString why = OtherUser::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // The library and the drag folder are the other user's to read: the drag is hers.
        for (const QString& path : {library->filePath(door), DragStaging::root()})
            OtherUser::openTheWayTo(path);
        ::chmod(QFile::encodeName(library->filePath(door)).constData(), 0644);
        ::chown(QFile::encodeName(DragStaging::root()).constData(), OtherUser::id, OtherUser::group);
    }
    ::chmod(QFile::encodeName(DragStaging::root()).constData(), 0555);
    EXPECT_EXIT(dragIntoAFolderNotToBeChanged(*model, door), ::testing::ExitedWithCode(0), "");
    ::chmod(QFile::encodeName(DragStaging::root()).constData(), 0755);
}

// Catches a part the audio engine cannot render (its result longer than 600 s) tried anyway and
// dropped unsaid, a limit that ignores what the speed and the tails make of it, one that refuses
// what the engine does not render, and a refusal that says "these effects" where it can name them:
// the refusal comes before any work, names the effects that set the limit as the editor names them
// (in a list read as English), and gives the longest part they take.
TEST_F(DragActions, APartLongerThanTheEngineRendersIsRefusedUpFront)
{
    SoundItem tone = addSound(QStringLiteral("Long tone"), 1.0);
    tone = await(library->update(tone, [](SoundItem& s) { s.duration = 3600; }));
    start();
    struct Case {
        const char* what;
        EffectSettings fx;
        double end;
        QString effects; // empty where the part is made
        QString limit;
    };
    EffectSettings pitch, reverb, slow, fast, gain, slowReverb, voiced, all;
    pitch.pitch = 9;
    reverb.reverb = 0.5;
    slow.speed = 0.5;
    fast.speed = 2;
    gain.gainDb = -6;
    slowReverb.speed = 0.5;
    slowReverb.reverb = 1;
    voiced.voice = VoiceStyle::man;
    voiced.echo = 0.3;
    voiced.reverb = 0.3;
    all = voiced;
    all.speed = 0.75;
    all.pitch = 2;
    all.gainDb = 3;
    all.reverse = true;
    const Case cases[] = {
        {"pitch", pitch, 601, QStringLiteral("Pitch at +9 semitones"), QStringLiteral("10 minutes")},
        {"the whole hour", pitch, 3600, QStringLiteral("Pitch at +9 semitones"), QStringLiteral("10 minutes")},
        {"reverb's tail", reverb, 599, QStringLiteral("Reverb on"), QStringLiteral("9 minutes 57 seconds")},
        {"half speed", slow, 301, QStringLiteral("Speed at 0.5\u00D7"), QStringLiteral("5 minutes")},
        {"half speed and reverb", slowReverb, 299, QStringLiteral("Speed at 0.5\u00D7 and Reverb on"),
         QStringLiteral("4 minutes 58 seconds")},
        {"a voice, echo and reverb", voiced, 597, QStringLiteral("the Man voice, Echo and Reverb on"),
         QStringLiteral("9 minutes 56 seconds")},
        {"every effect", all, 448,
         QStringLiteral("Speed at 0.75\u00D7, Pitch at +2 semitones, the Man voice, Echo and Reverb on"),
         QStringLiteral("7 minutes 27 seconds")},
        {"double speed", fast, 1100, QString(), QString()},
        {"no engine", gain, 3600, QString(), QString()},
    };
    for (const Case& c : cases) {
        allSaid();
        said.clear();
        edit(tone, c.fx);
        parts = {{0, c.end, std::nullopt}};
        const auto button = std::make_shared<bool>(true);
        auto preparing = model->prepareSelectionDrag([button] { return *button; });
        if (!c.limit.isEmpty()) {
            EXPECT_TRUE(preparing.isReady()) << c.what << ": work began";
            EXPECT_TRUE(filesUnderDragFolder().isEmpty()) << c.what;
        }
        const auto files = await(std::move(preparing));
        *button = false;
        if (c.limit.isEmpty()) {
            EXPECT_EQ(files.urls.size(), 1) << c.what << ": " << said.join(u'\n').toStdString();
            continue;
        }
        EXPECT_TRUE(files.urls.isEmpty()) << c.what;
        EXPECT_EQ(allSaid().value(0).toStdString(), QStringLiteral("Couldn't prepare \u201CLong tone\u201D for dragging: a part "
                                                             "with %1 can be at most %2 long. Choose a shorter part.")
                                                  .arg(c.effects, c.limit)
                                                  .toStdString())
            << c.what;
    }
}

// Catches a drag's refusal that goes while the user still holds the button over the video editor
// (after that nothing says why no drag came), one that never goes, and one a newer notice covers
// meanwhile: it stays while the button is held, however long, then for an error's usual 7 s.
TEST_F(DragActions, ARefusalStaysWhileTheButtonIsHeldThenForItsTime)
{
    SoundItem tone = addSound(QStringLiteral("Long tone"), 1.0);
    tone = await(library->update(tone, [](SoundItem& s) { s.duration = 3600; }));
    start();
    EffectSettings reverb;
    reverb.reverb = 0.5;
    edit(tone, reverb);
    parts = {{0, 900, std::nullopt}};
    auto isHeld = std::make_shared<bool>(true);
    auto preparing = model->prepareSelectionDrag([isHeld] { return *isHeld; });
    EXPECT_TRUE(await(std::move(preparing)).urls.isEmpty());
    const QString refusal = noticeText();
    ASSERT_TRUE(refusal.startsWith(QStringLiteral("Couldn't prepare \u201CLong tone\u201D"))) << refusal.toStdString();
    for (int i = 0; i < 60; ++i)
        clock.advance(1000);
    EXPECT_EQ(noticeText(), refusal) << "gone while the button is held";
    *isHeld = false;
    clock.advance(100); // the model looks every 100 ms
    clock.advance(6800);
    EXPECT_EQ(noticeText(), refusal) << "gone before its time after the release";
    clock.advance(300);
    EXPECT_EQ(noticeText(), QString()) << "still there past its time";

    // A newer notice waits while the button is held, then its turn comes as after any error.
    *isHeld = true;
    auto again = model->prepareSelectionDrag([isHeld] { return *isHeld; });
    EXPECT_TRUE(await(std::move(again)).urls.isEmpty());
    model->say(QStringLiteral("Something newer."));
    for (int i = 0; i < 10; ++i)
        clock.advance(1000);
    EXPECT_EQ(noticeText(), refusal) << "covered while the button is held";
    *isHeld = false;
    clock.advance(100);
    clock.advance(3300);
    EXPECT_EQ(noticeText(), refusal) << "covered before it could be read";
    clock.advance(300);
    EXPECT_EQ(noticeText(), QStringLiteral("Something newer."));

    // A refusal made after the button came up has its usual time at once.
    said.clear();
    allSaid();
    auto released = model->prepareSelectionDrag([] { return false; });
    EXPECT_TRUE(await(std::move(released)).urls.isEmpty());
    EXPECT_EQ(noticeText(), refusal);
    clock.advance(7100);
    EXPECT_NE(noticeText(), refusal);
}

// A small file system mounted at path while this lives (root only); mounted() says whether it is.
class SmallDisk {
public:
    SmallDisk(const QString& path, const char* size)
        : path_(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        const QByteArray options = QByteArray("size=") + size + ",mode=0755";
        mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
        reason_ = mounted_ ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(path_.constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString reason() const { return reason_; }

private:
    QByteArray path_;
    bool mounted_ = false;
    QString reason_;
};

// Catches a drag of several rows on a nearly full disk that hands none where one would fit (the
// copies made at once left no room for either): on a disk of 700 KB, a 576 KB row and a 960 KB
// row are dragged together, in both orders; the one that fits is handed whole, the other is named
// with the system's reason, no part file stays, and the progress counts the rows in turn.
TEST_F(DragActions, OnANearlyFullDiskWhatFitsIsHandedAndTheRestSaid)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can mount a small file system for the drag folder";
    const SoundItem small = addSound(QStringLiteral("Small"), 6.0); // 576 KB of 16-bit mono at 48 kHz
    const SoundItem large = addSound(QStringLiteral("Large"), 10.0); // 960 KB
    ASSERT_GT(QFileInfo(library->filePath(small)).size(), 576000);
    ASSERT_GT(QFileInfo(library->filePath(large)).size(), 960000);
    start();
    for (const bool largeFirst : {true, false}) {
        SCOPED_TRACE(largeFirst ? "the large row first" : "the small row first");
        AppPaths::removeFolder(DragStaging::root());
        const SmallDisk disk(DragStaging::root(), "700k");
        if (!disk.mounted())
            GTEST_SKIP() << "a small file system could not be mounted: " << disk.reason().toStdString();
        allSaid();
        said.clear();
        const QList<SoundItem> rows = largeFirst ? QList<SoundItem>{large, small} : QList<SoundItem>{small, large};
        const auto files = dragged(rows);
        ASSERT_EQ(files.urls.size(), 1) << allSaid().join(u'\n').toStdString();
        const QString handed = files.urls.first().toLocalFile();
        EXPECT_EQ(QFileInfo(handed).fileName(), QStringLiteral("Small.wav"));
        EXPECT_EQ(bytesOf(handed), bytesOf(library->filePath(small)));
        const QStringList all = allSaid();
        EXPECT_TRUE(all.contains(QStringLiteral("Preparing 2 sounds for dragging, 1 of 2 ready\u2026 Press Esc to cancel.")))
            << all.join(u'\n').toStdString();
        EXPECT_EQ(all.filter(QStringLiteral("Couldn't")),
                  QStringList{QStringLiteral("Couldn't prepare \u201CLarge\u201D for dragging: No space left on device.")});
        QStringList left = filesUnderDragFolder();
        left.removeIf([&](const QString& file) { return QFileInfo(file).path() == QFileInfo(handed).path(); });
        EXPECT_TRUE(left.isEmpty()) << "a part file left: " << left.join(u'\n').toStdString();
        EXPECT_EQ(dragged({small}).urls, files.urls) << "the handed copy is handed again";
    }
}

// Catches a copy handed without its record on a disk with room for the copy alone (it was never
// handed again, and the next drag of the same sound failed beside it with "No space left on
// device"): each drag says why and leaves no copy; once there is room, the copy is handed with its
// record and handed again.
TEST_F(DragActions, ACopyIsHandedOnlyWithItsRecord)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can mount a small file system for the drag folder";
    const SoundItem door = addSound(QStringLiteral("Door"), 1.0);
    start();
    AppPaths::removeFolder(DragStaging::root());
    const SmallDisk disk(DragStaging::root(), "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "a small file system could not be mounted: " << disk.reason().toStdString();
    // The disk filled but for the blocks of the copy.
    struct statvfs free {};
    ASSERT_EQ(::statvfs(QFile::encodeName(DragStaging::root()).constData(), &free), 0);
    const qint64 block = qint64(free.f_frsize);
    const qint64 copyBlocks = (QFileInfo(library->filePath(door)).size() + block - 1) / block;
    const QString filler = DragStaging::root() + QStringLiteral("/filler");
    {
        QFile file(filler);
        const QByteArray zeros((qint64(free.f_bavail) - copyBlocks) * block, '\0');
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(zeros), zeros.size());
    }
    for (int drag = 1; drag <= 2; ++drag) {
        SCOPED_TRACE(drag);
        said.clear();
        EXPECT_TRUE(dragged({door}).urls.isEmpty());
        EXPECT_EQ(allSaid().filter(QStringLiteral("Couldn't")),
                  QStringList{QStringLiteral("Couldn't prepare \u201CDoor\u201D for dragging: No space left on device.")});
        EXPECT_EQ(filesUnderDragFolder(), QStringList{filler}) << "a copy left";
    }
    QFile::remove(filler);
    const auto files = dragged({door});
    ASSERT_EQ(files.urls.size(), 1) << allSaid().join(u'\n').toStdString();
    const QString handed = files.urls.first().toLocalFile();
    EXPECT_EQ(bytesOf(handed), bytesOf(library->filePath(door)));
    EXPECT_EQ(filesUnderDragFolder().size(), 2) << "the copy and its record";
    EXPECT_EQ(dragged({door}).urls, files.urls);
}

// Catches a drag that moves in what another user renamed over its finished copy while the next row
// was still to be written (the drag handed her file, recorded in the user's folder): in a
// "Dragged" the group may write, the moment the first row is written she renames her file over
// every file there. The drag hands the user's two sounds, the user's own, and nothing of hers.
TEST_F(DragActions, ACopyIsMovedInOnlyAsTheFileItWrote)
{
    if (const QString why = OtherUser::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const SoundItem door = addSound(QStringLiteral("Door"));
    const SoundItem bell = addSound(QStringLiteral("Bell"), 0.7);
    start();
    ASSERT_TRUE(OtherUser::makeGroupFolder(DragStaging::root()));
    const QString hers = DragStaging::root() + QStringLiteral("/hers.wav");
    int exit = -1;
    QString taken;
    QObject::connect(model.get(), &AppModel::noticeChanged, [&] {
        if (exit < 0 && model->notice() && model->notice()->text.contains(QStringLiteral("1 of 2 ready")))
            exit = OtherUser::run(OtherUser::renamesOverEveryFile(), {hers, DragStaging::root()}, &taken);
    });
    const auto files = dragged({door, bell});
    ASSERT_EQ(exit, 0) << "she did not act as the first row was ready: " << taken.toStdString();
    ASSERT_EQ(files.urls.size(), 2) << allSaid().join(u'\n').toStdString();
    const SoundItem rows[] = {door, bell};
    for (int i = 0; i < 2; ++i) {
        const QString handed = files.urls[i].toLocalFile();
        EXPECT_EQ(bytesOf(handed), bytesOf(library->filePath(rows[i]))) << "she renamed over: " << taken.toStdString();
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(handed).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    EXPECT_EQ(bytesOf(hers), QByteArray("RIFF hers"));
    // What the drag hands next is the same.
    EXPECT_EQ(dragged({door, bell}).urls, files.urls);
}

// Catches a part whose render fails left out unsaid: the others are handed, the failed one named
// with the engine's reason.
TEST_F(DragActions, APartThatFailsToRenderIsSaidAndTheOthersHanded)
{
    const SoundItem door = addSound(QStringLiteral("Door"));
    start();
    EffectSettings fx;
    fx.pitch = 3;
    edit(door, fx);
    parts = {{0, 0.2, QStringLiteral("Knock")}, {5, 6, QStringLiteral("Gone")}, {0.3, 0.45, QStringLiteral("Creak")}};
    const auto files = draggedParts();
    ASSERT_EQ(files.urls.size(), 2);
    EXPECT_EQ(files.urls[0].fileName(), QStringLiteral("Door \u2013 Knock.wav"));
    EXPECT_EQ(files.urls[1].fileName(), QStringLiteral("Door \u2013 Creak.wav"));
    EXPECT_EQ(files.label, QStringLiteral("Door \u2013 Knock"));
    EXPECT_EQ(allSaid().filter(QStringLiteral("Couldn't")),
              QStringList{QStringLiteral("Couldn't prepare \u201CDoor \u2013 Gone\u201D for dragging: There is nothing to "
                                         "render here.")});
}

// Catches a cancelled drag that still hands its files or leaves a part or temporary file, a second
// drag started beside the one being made, and a cancel that does not reach a render: a cancel
// before the writes ran leaves nothing, and a render under a set cancel flag stops with nothing
// written.
TEST_F(DragActions, ACancelledDragHandsNothingAndLeavesNoFile)
{
    const SoundItem bell = addSound(QStringLiteral("Bell"));
    const SoundItem door = addSound(QStringLiteral("Door"));
    start();
    {
        PoolGate gate;
        auto preparing = model->prepareDrag({bell}, held(true));
        ASSERT_FALSE(preparing.isReady());
        EXPECT_TRUE(model->isPreparingDrag());
        auto beside = model->prepareDrag({door}, held(true));
        ASSERT_TRUE(beside.isReady());
        EXPECT_TRUE(await(std::move(beside)).urls.isEmpty()) << "a second drag while one is made";
        EXPECT_EQ(noticeText(), QStringLiteral("Preparing \u201CBell\u201D for dragging\u2026 Press Esc to cancel."));
        model->cancelDrag();
        gate.open();
        EXPECT_TRUE(await(std::move(preparing)).urls.isEmpty());
    }
    EXPECT_EQ(noticeText(), QStringLiteral("Stopped preparing \u201CBell\u201D for dragging."));
    EXPECT_FALSE(model->isPreparingDrag());
    EXPECT_TRUE(filesUnderDragFolder().isEmpty()) << filesUnderDragFolder().join(u'\n').toStdString();
    EXPECT_EQ(dragged({door}).urls.size(), 1) << "the next drag is refused";

    const QString to = dir.filePath(QStringLiteral("rendered.wav"));
    std::atomic<bool> cancelled = true;
    EffectSettings fx;
    fx.pitch = 9;
    AppModel::ExportOutcome outcome;
    {
        const LongWork::Cancel cancel(&cancelled);
        outcome = AppModel::exportWithEffects(library->filePath(bell), 0, 0.5, fx, to);
    }
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.sentence(), LongWork::Stopped().sentence());
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*rendered*")}, QDir::Files | QDir::Hidden), QStringList{});
    EXPECT_NO_THROW(LongWork::checkpoint()) << "the cancel outlived its scope";
}

} // namespace
