#include "AppFixture.h"

#include "Audio/EffectRenderer.h"
#include "Core/App/AppModelPrivate.h"
#include "Platform/AudioFile.h"
#include "support/FileSizeLimit.h"

#include <cerrno>
#include <cstdio>
#include <cmath>

namespace {

class ExportActions : public AppFixture {
protected:
    QString exports;

    void SetUp() override
    {
        AppFixture::SetUp();
        exports = dir.filePath(QStringLiteral("Exports"));
        QDir().mkpath(exports);
    }

    void makeModelSavingToExports()
    {
        makeModel();
        model->setSaveFolderPath(exports);
    }

    void touch(const QString& name, const QByteArray& content = "mine")
    {
        QFile file(QDir(exports).filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }
};

// Part names: the sound's own name for one part, numbered repeats, no prefix for a placeholder.
TEST(PartNames, NamesPartsAfterTheirLabels)
{
    SoundItem door;
    door.name = QStringLiteral("Door");
    const QList<std::optional<QString>> labels{QStringLiteral("Knock"), std::nullopt, QStringLiteral("Knock"),
                                               QStringLiteral("Creak")};
    EXPECT_EQ(AppModel::partNames(door, labels),
              (QStringList{QStringLiteral("Door \u2013 Knock"), QStringLiteral("Door \u2013 Part 2"),
                           QStringLiteral("Door \u2013 Knock 2"), QStringLiteral("Door \u2013 Creak")}));
    SoundItem placeholder;
    placeholder.name = QStringLiteral("IMG_1234");
    EXPECT_EQ(AppModel::partNames(placeholder, labels),
              (QStringList{QStringLiteral("Knock"), QStringLiteral("Part 2"), QStringLiteral("Knock 2"),
                           QStringLiteral("Creak")}));
    EXPECT_EQ(AppModel::partNames(door, {QStringLiteral("Knock")}), QStringList{QStringLiteral("Door")});
    EXPECT_EQ(AppModel::partNames(door, {}), QStringList{QStringLiteral("Door")});
}

// The numbered free name counts on past taken names; a name of spaces becomes "Sound".
TEST_F(ExportActions, FreeNames)
{
    touch(QStringLiteral("Whoosh.wav"));
    touch(QStringLiteral("Whoosh 2.wav"));
    EXPECT_EQ(AppModel::freeName(exports, QStringLiteral("Whoosh"), QStringLiteral("wav")), QStringLiteral("Whoosh 3.wav"));
    EXPECT_EQ(AppModel::freeName(exports, QStringLiteral("   "), QStringLiteral("wav")), QStringLiteral("Sound.wav"));
    EXPECT_EQ(AppModel::freeName(exports, QStringLiteral("a/b"), QStringLiteral("wav")), QStringLiteral("a-b.wav"));
}

// A file that appears after the name was chosen is never replaced: the move refuses, and the
// placement goes on to the next number.
TEST_F(ExportActions, PlacingNeverReplacesAFile)
{
    touch(QStringLiteral("Door.wav"), "user's own");
    const QString temporary = QDir(exports).filePath(QStringLiteral(".part"));
    QFile part(temporary);
    part.open(QIODevice::WriteOnly);
    part.write("new");
    part.close();
    QString error;
    EXPECT_FALSE(AppActions::moveWithoutReplacing(temporary, QDir(exports).filePath(QStringLiteral("Door.wav")), &error));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(AppActions::placeFree(temporary, exports, QStringLiteral("Door"), QStringLiteral("wav"), &error),
              QStringLiteral("Door 2.wav"));
    QFile mine(QDir(exports).filePath(QStringLiteral("Door.wav")));
    mine.open(QIODevice::ReadOnly);
    EXPECT_EQ(mine.readAll(), QByteArray("user's own"));
    EXPECT_EQ(filesIn(exports), (QStringList{QStringLiteral("Door 2.wav"), QStringLiteral("Door.wav")}));
}

// Nothing selected, or no part longer than 0.02 s: nothing written, nothing said, not busy.
TEST_F(ExportActions, SaveWithoutQualifyingPartsDoesNothing)
{
    makeModelSavingToExports();
    await(model->saveToDesktop());
    addSound(QStringLiteral("Door"));
    model.reset();
    makeModelSavingToExports();
    parts = {{0.1, 0.12, std::nullopt}};
    await(model->saveToDesktop());
    EXPECT_TRUE(filesIn(exports).isEmpty());
    EXPECT_FALSE(model->notice());
    EXPECT_FALSE(model->isWorking());

    parts = {{0.1, 0.121, std::nullopt}};
    await(model->saveToDesktop());
    EXPECT_EQ(filesIn(exports), QStringList{QStringLiteral("Door.wav")});
}

// One part saves under the sound's name, numbered when taken; two unlabelled parts are numbered parts.
TEST_F(ExportActions, SavesPartsUnderTheirNames)
{
    addSound(QStringLiteral("Door"));
    makeModelSavingToExports();
    parts = {{0, 0.3, QStringLiteral("Knock")}};
    await(model->saveToDesktop());
    EXPECT_EQ(noticeText(), QStringLiteral("Saved \u201CDoor.wav\u201D to Exports."));
    clock.advance(2000); // each notice is read before the next save
    await(model->saveToDesktop());
    EXPECT_EQ(noticeText(), QStringLiteral("Saved \u201CDoor 2.wav\u201D to Exports."));

    clock.advance(2000);
    parts = {{0, 0.2, std::nullopt}, {0.25, 0.45, std::nullopt}};
    await(model->saveToDesktop());
    EXPECT_EQ(noticeText(), QStringLiteral("Saved 2 sounds to Exports."));
    EXPECT_EQ(filesIn(exports), (QStringList{QStringLiteral("Door 2.wav"), QStringLiteral("Door \u2013 Part 1.wav"),
                                             QStringLiteral("Door \u2013 Part 2.wav"), QStringLiteral("Door.wav")}));
    EXPECT_FALSE(model->isWorking());
}

double levelAt(const QString& path, double seconds)
{
    const AudioBuffer buffer = EffectRenderer::read(path, 0, 100);
    const qint64 frame = std::min<qint64>(buffer.frameLength() - 1, qint64(seconds * 48000));
    double peak = 0;
    for (qint64 f = std::max<qint64>(0, frame - 48); f <= frame; ++f)
        peak = std::max(peak, double(std::fabs(buffer.channel(0)[f])));
    return peak;
}

// Without effects the end fades over 30 ms; with effects over 10 ms (after the user's own fades):
// 15 ms before the end the plain file is near half level, the rendered one at full level.
TEST_F(ExportActions, FadesWithAndWithoutEffects)
{
    const SoundItem item = addSound(QStringLiteral("Tone"), 1.0);
    makeModelSavingToExports();
    const QString source = library->filePath(item);
    const QString plain = dir.filePath(QStringLiteral("plain.wav"));
    const QString rendered = dir.filePath(QStringLiteral("rendered.wav"));
    EffectSettings louder;
    louder.gainDb = 1;
    ASSERT_TRUE(AppModel::exportWithEffects(source, 0, 1.0, {}, plain).ok());
    ASSERT_TRUE(AppModel::exportWithEffects(source, 0, 1.0, louder, rendered).ok());
    const double full = levelAt(plain, 0.5);
    EXPECT_NEAR(levelAt(plain, 1.0 - 0.015), full * 0.5, full * 0.1);
    EXPECT_GT(levelAt(rendered, 1.0 - 0.015), full * 0.9);
    EXPECT_LT(levelAt(plain, 0.002), full * 0.6);
    EXPECT_LT(levelAt(rendered, 0.002), full * 0.6);

    const auto missing = AppModel::exportWithEffects(dir.filePath(QStringLiteral("none.wav")), 0, 1, louder, rendered);
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(missing.sentence().isEmpty());
}

// The sound open in the editor is saved with the editor's effects, also from a batch; the other
// sounds of the batch are saved as they are.
TEST_F(ExportActions, OnlyTheOpenSoundCarriesTheEditorsEffects)
{
    const SoundItem plain = addSound(QStringLiteral("Plain"), 0.5);
    const SoundItem open = addSound(QStringLiteral("Open"), 0.5);
    makeModelSavingToExports();
    ASSERT_EQ(model->editor().item()->id, open.id);
    EffectSettings faster;
    faster.speed = 2;
    model->editor().setEffects(faster);
    await(model->saveToDesktop({plain, open}));
    const auto seconds = [&](const QString& name) {
        return double(EffectRenderer::read(QDir(exports).filePath(name), 0, 100).frameLength()) / 48000;
    };
    EXPECT_NEAR(seconds(QStringLiteral("Plain.wav")), 0.5, 0.01);
    EXPECT_NEAR(seconds(QStringLiteral("Open.wav")), 0.25, 0.03);
}

// Catches "Saved 1 sounds": a batch of one is counted in the singular, more in the plural.
TEST_F(ExportActions, BatchSaveCountsItsSounds)
{
    const SoundItem one = addSound(QStringLiteral("One"), 0.2);
    const SoundItem two = addSound(QStringLiteral("Two"), 0.2);
    makeModelSavingToExports();
    await(model->saveToDesktop({one}));
    EXPECT_EQ(noticeText(), QStringLiteral("Saved 1 sound to Exports."));
    clock.advance(2000); // the first notice has been read
    await(model->saveToDesktop({one, two}));
    EXPECT_EQ(noticeText(), QStringLiteral("Saved 2 sounds to Exports."));
}

// A failure at the third of five keeps the first two, leaves no half-written file and says which
// file failed, where, and why.
TEST_F(ExportActions, BatchSaveStopsAtTheFirstFailure)
{
    QList<SoundItem> items;
    for (int i = 1; i <= 5; ++i)
        items.append(addSound(QStringLiteral("S%1").arg(i)));
    makeModelSavingToExports();
    QFile::remove(library->filePath(items[2]));
    await(model->saveToDesktop(items));
    EXPECT_EQ(filesIn(exports), (QStringList{QStringLiteral("S1.wav"), QStringLiteral("S2.wav")}));
    EXPECT_TRUE(noticeIsError());
    EXPECT_TRUE(noticeText().startsWith(QStringLiteral("Couldn't save \u201CS3.wav\u201D to \u201CExports\u201D: ")))
        << noticeText().toStdString();
    EXPECT_FALSE(model->isWorking());
    EXPECT_TRUE(QDir(exports).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".vantorell-")).isEmpty());
}

// An online sound whose file name is taken is saved under the next number, and its download
// folder is gone afterwards; a failed download says so and returns false.
TEST_F(ExportActions, SavesOnlineSoundsBesideExistingFiles)
{
    makeModelSavingToExports();
    touch(QStringLiteral("Rain.wav"));
    downloadSource = toneFile(0.3);
    OnlineSound rain;
    rain.title = QStringLiteral("Rain");
    EXPECT_TRUE(await(model->saveOnlineToDesktop(rain)));
    EXPECT_EQ(noticeText(), QStringLiteral("Saved \u201CRain 2.wav\u201D to Exports."));
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("download-1"))).exists());

    downloadSource.clear();
    EXPECT_FALSE(await(model->saveOnlineToDesktop(rain)));
    EXPECT_TRUE(noticeIsError());
    EXPECT_FALSE(model->isWorking());
}

// Catches a saved name taken from outside text in the form of the program's temporary files (a
// title ".X.vantorell-9999999-x", an address ending in ".part"): the next start's sweep of the
// save folder deleted the saved sound.
TEST_F(ExportActions, AnOnlineSoundIsNeverSavedUnderATemporaryFilesName)
{
    makeModelSavingToExports();
    const QString part = dir.filePath(QStringLiteral("src/clip.part"));
    ASSERT_TRUE(QFile::rename(toneFile(0.3), part));
    downloadSource = part;
    OnlineSound sound;
    sound.title = QStringLiteral(".X.vantorell-9999999-x");
    sound.url = QUrl(QStringLiteral("https://example.org/clip.part"));
    ASSERT_TRUE(await(model->saveOnlineToDesktop(sound)));
    EXPECT_EQ(noticeText(), QStringLiteral("Saved \u201CX.vantorell-9999999-x.mp3\u201D to Exports."));
    EXPECT_EQ(Openverse::fileExtension(sound.url), QStringLiteral("mp3"));

    AudioFile::removeLeftovers(exports);
    EXPECT_EQ(QDir(exports).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("X.vantorell-9999999-x.mp3")});
}

// A download that hands back a file prepared beforehand, so nothing is written while it runs.
class ExportActionsDeathTest : public ExportActions {
protected:
    QString prepared;

    AppModel::Services services() override
    {
        AppModel::Services s = ExportActions::services();
        s.download = [this](OnlineSound) -> QCoro::Task<QString> { co_return prepared; };
        return s;
    }
};

// Catches a failed copy of an online save that says "the file could not be copied" instead of the
// system's reason. A 1 s sound (about 94 KB) is saved under a 16 KB file-size limit; the child exits
// with 0 when the notice gives "File too large" and the save folder is left empty.
TEST_F(ExportActionsDeathTest, FailedCopyOfAnOnlineSaveGivesTheSystemsReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto saveUnderLimit = [this] {
        makeModelSavingToExports();
        const QString folder = dir.filePath(QStringLiteral("download-1"));
        QDir().mkpath(folder);
        prepared = QDir(folder).filePath(QStringLiteral("Bell.wav"));
        if (!QFile::copy(toneFile(1.0), prepared) || !limitFileSize(16 * 1024))
            std::_Exit(11);
        OnlineSound bell;
        bell.title = QStringLiteral("Bell");
        const bool saved = await(model->saveOnlineToDesktop(bell));
        const QString expected = QStringLiteral("Couldn't save \u201CBell.wav\u201D to \u201CExports\u201D: File too large.");
        if (saved || !noticeIsError() || noticeText() != expected) {
            fprintf(stderr, "the save ended with: %s\n", qPrintable(noticeText()));
            std::_Exit(12);
        }
        if (!QDir(exports).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            std::_Exit(13);
        std::_Exit(0);
    };
    EXPECT_EXIT(saveUnderLimit(), ::testing::ExitedWithCode(0), "");
}

// Catches a save into a folder that takes no more bytes saying only the system's words ("File too
// large", as a folder the program may not write said only "Operation not permitted") without the
// file or the folder: the editor's save of one part and of two, and a batch save. Each runs in a
// child under a 16 KB file-size limit (which holds for root too, unlike a folder's permissions);
// the child exits with 0 when the notice is "Couldn't save “<file>” to “Exports”: <reason>." and
// the save folder is left empty.
TEST_F(ExportActionsDeathTest, AFailedSaveNamesTheFileAndTheFolder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        int parts; // 0: a batch save of the whole sound
        const char* file;
    };
    const Case cases[] = {{"one part", 1, "Door.wav"}, {"two parts", 2, "Door \u2013 Part 1.wav"}, {"batch", 0, "Door.wav"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto saveUnderLimit = [this, &c] {
            const SoundItem door = addSound(QStringLiteral("Door"), 1.0);
            makeModelSavingToExports();
            if (c.parts == 1)
                parts = {{0, 0.9, std::nullopt}};
            else
                parts = {{0, 0.4, std::nullopt}, {0.5, 0.9, std::nullopt}};
            if (!limitFileSize(16 * 1024))
                std::_Exit(11);
            if (c.parts == 0)
                await(model->saveToDesktop(QList<SoundItem>{door}));
            else
                await(model->saveToDesktop());
            const QString lead =
                QStringLiteral("Couldn't save \u201C%1\u201D to \u201CExports\u201D: ").arg(QString::fromUtf8(c.file));
            const QString text = noticeText();
            if (!noticeIsError() || !text.startsWith(lead) || text.size() <= lead.size() + 1
                || !text.endsWith(QLatin1Char('.'))) {
                fprintf(stderr, "the save ended with: %s\n", qPrintable(text));
                std::_Exit(12);
            }
            if (!QDir(exports).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
                std::_Exit(13);
            std::_Exit(0);
        };
        EXPECT_EXIT(saveUnderLimit(), ::testing::ExitedWithCode(0), "");
    }
}

// Catches the sentence of a failed save doubling or dropping the reason's full stop, or naming
// the folder by its whole path.
TEST(SaveFailure, NamesTheFileTheFolderAndTheReason)
{
    const auto saveFailure = &SaveFailure::sentence;
    EXPECT_EQ(saveFailure(QStringLiteral("Door.wav"), QStringLiteral("/home/ana/Desktop"),
                          QStringLiteral("Operation not permitted")),
              QStringLiteral("Couldn't save \u201CDoor.wav\u201D to \u201CDesktop\u201D: Operation not permitted."));
    EXPECT_EQ(saveFailure(QStringLiteral("Door.wav"), QStringLiteral("/tmp/Exports/"),
                          QStringLiteral("The selected part is empty.")),
              QStringLiteral("Couldn't save \u201CDoor.wav\u201D to \u201CExports\u201D: The selected part is empty."));
    EXPECT_EQ(saveFailure(QStringLiteral("Door.wav"), QStringLiteral("/tmp/Exports"), QString()),
              QStringLiteral("Couldn't save \u201CDoor.wav\u201D to \u201CExports\u201D."));
}

} // namespace
