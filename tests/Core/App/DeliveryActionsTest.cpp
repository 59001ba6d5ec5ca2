#include "AppFixture.h"

#include "Core/Delivery/DragStaging.h"
#include "Platform/AppPaths.h"
#include "Platform/LongWork.h"
#include "support/FileSizeLimit.h"
#include "support/PoolGate.h"
#include "support/TestPaths.h"

#include <QDirIterator>

#include <atomic>
#include <cstdio>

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

    // The drag folder's place taken by a file: nothing can be made.
    said.clear();
    AppPaths::removeFolder(DragStaging::root());
    QFile blocker(DragStaging::root());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto none = dragged({door, bell});
    EXPECT_TRUE(none.urls.isEmpty()) << none.urls.value(0).toString().toStdString();
    const QStringList failures = allSaid().filter(QStringLiteral("Couldn't"));
    ASSERT_EQ(failures.size(), 2) << failures.join(u'\n').toStdString();
    EXPECT_EQ(failures[0], QStringLiteral("Couldn't prepare \u201CDoor\u201D for dragging: Not a directory."));
    EXPECT_EQ(failures[1], QStringLiteral("Couldn't prepare \u201CBell\u201D for dragging: No such file or directory."));
    QFile::remove(DragStaging::root());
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

// Catches a part the audio engine cannot render (its result longer than 600 s) tried anyway and
// dropped unsaid, a limit that ignores what the speed and the tails make of it, and one that
// refuses what the engine does not render: the refusal comes before any work, with the longest
// part these effects take.
TEST_F(DragActions, APartLongerThanTheEngineRendersIsRefusedUpFront)
{
    SoundItem tone = addSound(QStringLiteral("Long tone"), 1.0);
    tone = await(library->update(tone, [](SoundItem& s) { s.duration = 3600; }));
    start();
    struct Case {
        const char* what;
        EffectSettings fx;
        double end;
        QString limit; // empty where the part is made
    };
    EffectSettings pitch, reverb, slow, fast, gain;
    pitch.pitch = 9;
    reverb.reverb = 0.5;
    slow.speed = 0.5;
    fast.speed = 2;
    gain.gainDb = -6;
    const Case cases[] = {
        {"pitch", pitch, 601, QStringLiteral("10 minutes")},
        {"the whole hour", pitch, 3600, QStringLiteral("10 minutes")},
        {"reverb's tail", reverb, 599, QStringLiteral("9 minutes 57 seconds")},
        {"half speed", slow, 301, QStringLiteral("5 minutes")},
        {"double speed", fast, 1100, QString()},
        {"no engine", gain, 3600, QString()},
    };
    for (const Case& c : cases) {
        allSaid();
        said.clear();
        edit(tone, c.fx);
        parts = {{0, c.end, std::nullopt}};
        auto preparing = model->prepareSelectionDrag(held(true));
        if (!c.limit.isEmpty()) {
            EXPECT_TRUE(preparing.isReady()) << c.what << ": work began";
            EXPECT_TRUE(filesUnderDragFolder().isEmpty()) << c.what;
        }
        const auto files = await(std::move(preparing));
        if (c.limit.isEmpty()) {
            EXPECT_EQ(files.urls.size(), 1) << c.what << ": " << said.join(u'\n').toStdString();
            continue;
        }
        EXPECT_TRUE(files.urls.isEmpty()) << c.what;
        EXPECT_EQ(allSaid().value(0).toStdString(), QStringLiteral("Couldn't prepare \u201CLong tone\u201D for dragging: a part "
                                                             "with these effects can be at most %1 long. Choose a "
                                                             "shorter part.")
                                                  .arg(c.limit)
                                                  .toStdString())
            << c.what;
    }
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
