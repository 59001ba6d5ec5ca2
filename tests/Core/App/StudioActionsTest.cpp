#include "AppFixture.h"

#include "Core/Studio/StudioModel.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"

#include <QDir>

#include <QFileInfo>

namespace {

class StudioActions : public AppFixture {
protected:
    StudioModel& studio() { return model->studio(); }

    QList<StudioModel::Clip> clips()
    {
        QList<StudioModel::Clip> all;
        for (const auto& track : studio().tracks())
            all += track.clips;
        return all;
    }

    QString badFile()
    {
        const QString path = dir.filePath(QStringLiteral("broken.wav"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("RIFF nonsense");
        return path;
    }
};

// A clip is placed at its time (negative counts as 0), its source range is limited to the sound,
// and the file's 600 peaks replace the thumbnail once measured.
TEST_F(StudioActions, AddsAClipAndItsPeaksFollow)
{
    const SoundItem rain = addSound(QStringLiteral("Rain"), 0.5);
    makeModel();
    model->addToStudio(rain, -3, 0.1, 9, EffectSettings{});
    ASSERT_EQ(clips().size(), 1);
    const StudioModel::Clip clip = clips().first();
    EXPECT_EQ(clip.offset, 0);
    EXPECT_EQ(clip.srcStart, 0.1);
    EXPECT_EQ(clip.srcEnd, rain.duration);
    EXPECT_EQ(clip.name, QStringLiteral("Rain"));
    EXPECT_EQ(clip.source, library->filePath(rain));
    // Until its file has been measured the clip shows the sound's thumbnail; the measuring may
    // also have finished before addToStudio returned.
    ASSERT_TRUE(rain.thumbnail);
    EXPECT_TRUE(clip.bins == QList<float>(rain.thumbnail->begin(), rain.thumbnail->end()) || clip.bins.size() == 600)
        << clip.bins.size();
    EXPECT_EQ(studio().selected(), clip.id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clips().first().bins.size() == 600; }, 60000));
}

// Three parts of the open sound go one after another on one track, each an undo step; the Studio
// opens with its notice, also when no part is long enough.
TEST_F(StudioActions, SendsTheEditorsParts)
{
    addSound(QStringLiteral("Door"), 1.0);
    makeModel();
    parts = {{0, 0.2, QStringLiteral("A")}, {0.3, 0.5, std::nullopt}, {0.6, 0.9, std::nullopt}};
    const auto historyBefore = studio().history().size();
    model->sendToStudio();
    ASSERT_EQ(studio().tracks().size(), 1);
    const auto& placed = studio().tracks().first().clips;
    ASSERT_EQ(placed.size(), 3);
    EXPECT_DOUBLE_EQ(placed[0].offset, 0);
    EXPECT_NEAR(placed[1].offset, placed[0].end() + 0.1, 1e-9);
    EXPECT_NEAR(placed[2].offset, placed[1].end() + 0.1, 1e-9);
    EXPECT_EQ(studio().selected(), placed[2].id);
    EXPECT_EQ(studio().history().size(), historyBefore + 3);
    EXPECT_EQ(model->section(), AppSection::studio);
    EXPECT_EQ(noticeText(), QStringLiteral("Opened in Studio. Add more sounds, or change this one."));

    model->setSection(AppSection::library);
    parts = {{0, 0.01, std::nullopt}};
    model->sendToStudio();
    EXPECT_EQ(clips().size(), 3);
    EXPECT_EQ(model->section(), AppSection::studio);
}

// Three dropped files with a bad one: two clips (the first at the drop time, the third after the
// project's end) and the bad file's error.
TEST_F(StudioActions, DropsFilesSkippingTheBadOne)
{
    makeModel();
    QStringList notices;
    QObject::connect(model.get(), &AppModel::noticeChanged, [&] {
        if (model->notice())
            notices.append(model->notice()->text);
    });
    await(model->dropIntoStudio({QUrl::fromLocalFile(toneFile(0.3)), QUrl::fromLocalFile(badFile()),
                                 QUrl::fromLocalFile(toneFile(0.4))},
                                2.0));
    ASSERT_EQ(clips().size(), 2);
    EXPECT_DOUBLE_EQ(clips()[0].offset, 2.0);
    EXPECT_NEAR(clips()[1].offset, clips()[0].end() + 0.1, 1e-9);
    EXPECT_EQ(notices.size(), 1);
    EXPECT_TRUE(noticeIsError());
    EXPECT_FALSE(model->isWorking());
}

// An online sound is saved in the library under its tag-made name and placed at the playhead.
TEST_F(StudioActions, AddsAnOnlineSound)
{
    makeModel();
    downloadSource = toneFile(0.3);
    OnlineSound sound;
    sound.id = QStringLiteral("fs-9");
    sound.title = QStringLiteral("12345");
    sound.tags = {QStringLiteral("door slam")};
    await(model->addOnlineToStudio(sound));
    ASSERT_EQ(library->items().size(), 1);
    EXPECT_EQ(library->items().first().name, QStringLiteral("Door Slam 12345"));
    ASSERT_EQ(clips().size(), 1);
    EXPECT_EQ(clips().first().offset, studio().playhead());
    EXPECT_EQ(noticeText(), QStringLiteral("Added \u201CDoor Slam 12345\u201D to the timeline. It is saved in your library too."));
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("download-1"))).exists());

    downloadSource.clear();
    await(model->addOnlineToStudio(sound));
    EXPECT_TRUE(noticeIsError());
    EXPECT_EQ(clips().size(), 1);
}

// Picked files come in at the project's end; a cancelled picker changes nothing.
TEST_F(StudioActions, ImportsPickedFiles)
{
    std::optional<QList<QUrl>> picked;
    auto s = services();
    s.pickFiles = [&] { return picked; };
    model = std::make_unique<AppModel>(library.get(), s);
    await(model->importIntoStudio());
    EXPECT_TRUE(clips().isEmpty());
    picked = QList<QUrl>{QUrl::fromLocalFile(toneFile(0.3)), QUrl::fromLocalFile(toneFile(0.4))};
    await(model->importIntoStudio());
    ASSERT_EQ(clips().size(), 2);
    EXPECT_EQ(clips()[0].offset, 0);
    EXPECT_NEAR(clips()[1].offset, clips()[0].end() + 0.1, 1e-9);
}

// The mix goes into the library as a cut under the given name and tags, as a name the user chose.
TEST_F(StudioActions, AddsTheMixToTheLibrary)
{
    const SoundItem rain = addSound(QStringLiteral("Rain"), 0.5);
    makeModel();
    model->addToStudio(rain, 0, 0, std::nullopt, EffectSettings{});
    await(model->addMixToLibrary(AppModel::ShareOptions{QStringLiteral("My Mix"), {QStringLiteral("mix")},
                                                         ExportPreset::anyEditor, 0.01, 0.01}));
    const SoundItem& mix = library->items().first();
    EXPECT_EQ(mix.name, QStringLiteral("My Mix"));
    EXPECT_EQ(mix.origin, SoundOrigin::cut);
    EXPECT_EQ(mix.tags, QStringList{QStringLiteral("mix")});
    EXPECT_EQ(mix.nameIsAuto, false);
    EXPECT_NEAR(mix.duration, 0.5, 0.05);
    EXPECT_EQ(noticeText(), QStringLiteral("Added \u201CMy Mix\u201D to your library."));
    EXPECT_FALSE(model->isWorking());
}

// A share goes into a private "VantorellShare-…" folder as "Mix.wav" when unnamed; it stays as
// long as the run that made it may hand it on (the next start's sweep takes it).
TEST_F(StudioActions, PreparesAPrivateShare)
{
    const SoundItem rain = addSound(QStringLiteral("Rain"), 0.5);
    makeModel();
    model->addToStudio(rain, 0, 0, std::nullopt, EffectSettings{});
    const auto file = await(model->prepareShare(AppModel::ShareOptions{QString(), {}, ExportPreset::anyEditor, 0, 0}));
    ASSERT_TRUE(file);
    const QFileInfo info(*file);
    EXPECT_EQ(info.fileName(), QStringLiteral("Mix.wav"));
    EXPECT_TRUE(info.absolutePath().startsWith(AppPaths::tempFolder() + QStringLiteral("/VantorellShare-")));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions folderMode = QFile::permissions(info.absolutePath());
    EXPECT_FALSE(folderMode & others);
    EXPECT_TRUE(folderMode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    EXPECT_TRUE(info.exists());
    EXPECT_FALSE(model->isWorking());

    model.reset();
    makeModel();
    model->startSweep().waitForFinished();
    EXPECT_TRUE(info.exists());
}

// Catches a mix with an unreadable clip (its sound and file removed from the library) being
// added to the library or handed out as a share file with silence in its place: both fail with a
// notice naming the clip, and nothing is made.
TEST_F(StudioActions, AMixWithAMissingClipIsNotMade)
{
    const SoundItem rain = addSound(QStringLiteral("Rain"), 0.5);
    const SoundItem slam = addSound(QStringLiteral("Door Slam"), 0.5);
    makeModel();
    model->addToStudio(rain, 0, 0, std::nullopt, EffectSettings{});
    model->addToStudio(slam, 1, 0, std::nullopt, EffectSettings{});
    ASSERT_TRUE(QFile::remove(library->filePath(slam)));
    const qsizetype sounds = library->items().size();
    const QString expected = QStringLiteral("\u201CDoor Slam\u201D couldn't be read, so the mix wasn't made.");

    await(model->addMixToLibrary(AppModel::ShareOptions{QStringLiteral("Mix A"), {}, ExportPreset::anyEditor, 0.01, 0.01}));
    EXPECT_EQ(library->items().size(), sounds);
    EXPECT_TRUE(noticeText().startsWith(expected)) << noticeText().toStdString();
    EXPECT_TRUE(noticeIsError());

    model->say(QStringLiteral("Cleared."));
    const auto file = await(model->prepareShare(AppModel::ShareOptions{QStringLiteral("Mix A"), {}, ExportPreset::anyEditor, 0, 0}));
    EXPECT_FALSE(file);
    EXPECT_TRUE(noticeText().startsWith(expected)) << noticeText().toStdString();
    EXPECT_TRUE(QDir(AppPaths::tempFolder()).entryList({QStringLiteral("VantorellShare-*")}, QDir::Dirs).isEmpty());
    EXPECT_FALSE(model->isWorking());
}

// Catches playback failures of the Studio that never reach the banner: each one is one notice.
TEST_F(StudioActions, StudioFailuresReachTheBanner)
{
    const SoundItem slam = addSound(QStringLiteral("Door Slam"), 0.5);
    makeModel();
    model->addToStudio(slam, 0, 0, std::nullopt, EffectSettings{});
    ASSERT_TRUE(QFile::remove(library->filePath(slam)));
    QStringList notices;
    QObject::connect(model.get(), &AppModel::noticeChanged, [&] {
        if (model->notice())
            notices.append(model->notice()->text);
    });
    studio().play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !studio().isRendering(); }, 60000));
    QTest::qWait(50);
    // Without a sound device here the start fails too: a second failure, a second notice.
    EXPECT_EQ(notices.removeDuplicates(), 0);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("\u201CDoor Slam\u201D couldn't be read and plays as silence.")))
        << notices[0].toStdString();
    EXPECT_TRUE(noticeIsError());
    studio().stop();
}

// Catches "Save a Copy…" removing the chosen file before copying, saying nothing when the copy
// fails or when it works, and a failure that does not name the folder: the old file stays whole,
// no temporary file is left, and the notice names the file, its folder and the system's reason;
// a copy that is made says where it went.
TEST_F(StudioActions, SavingACopyReplacesTheTargetOnlyWhenWhole)
{
    makeModel();
    const QDir folder(dir.filePath(QStringLiteral("copies")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    const QString mix = folder.filePath(QStringLiteral("Mix.wav"));
    const QString target = folder.filePath(QStringLiteral("Kept.wav"));
    for (const auto& [path, bytes] : {std::pair{mix, QByteArray("new mix")}, std::pair{target, QByteArray("old file")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    AtomicFile::setFaultHook([](const QString&, AtomicFile::Step step) -> std::optional<QString> {
        if (step == AtomicFile::Step::write)
            return QStringLiteral("No space left on device");
        return std::nullopt;
    });
    EXPECT_FALSE(await(model->saveMixCopy(mix, target)));
    AtomicFile::setFaultHook({});
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old file"));
    kept.close();
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary file left
    EXPECT_EQ(noticeText(),
              QStringLiteral("Couldn't save \u201CKept.wav\u201D to \u201Ccopies\u201D: No space left on device."));
    EXPECT_TRUE(noticeIsError());

    clock.advance(3500); // the error has been read
    EXPECT_TRUE(await(model->saveMixCopy(mix, target)));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("new mix"));
    EXPECT_EQ(noticeText(), QStringLiteral("Saved \u201CKept.wav\u201D to copies."));
    EXPECT_FALSE(noticeIsError());
}

} // namespace
