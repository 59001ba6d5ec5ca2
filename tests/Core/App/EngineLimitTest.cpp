#include "AppFixture.h"

#include "Core/Common/EngineLimit.h"
#include "Core/Studio/StudioModel.h"
#include "Platform/AppPaths.h"

#include <QDirIterator>

#include <functional>

namespace {

// A model whose notices are recorded in order, over a library holding "Long tone": a short file
// the library takes for longer, so a part of it is refused by its length alone and a part that
// fits renders in moments.
class EngineLimitPaths : public AppFixture {
protected:
    QStringList said;
    int workingChanges = 0;
    SoundItem tone;

    void SetUp() override
    {
        AppFixture::SetUp();
        tone = addSound(QStringLiteral("Long tone"), 1.0);
        installFinalCut();
    }

    // The mix shared stays for the run (it is handed on): gone with the test.
    void TearDown() override
    {
        AppFixture::TearDown();
        const QDir temporary(AppPaths::tempFolder());
        for (const QString& share : temporary.entryList({QStringLiteral("VantorellShare-*")}, QDir::Dirs))
            QDir(temporary.filePath(share)).removeRecursively();
    }

    // A new model, recorded, with the tone open in the editor through fx.
    void start(const EffectSettings& fx)
    {
        model.reset();
        makeModel();
        model->setSelection(tone.id);
        ASSERT_TRUE(model->editor().item() && model->editor().item()->id == tone.id);
        model->editor().setEffects(fx);
        QObject::connect(model.get(), &AppModel::noticeChanged, [this] {
            if (model->notice() && (said.isEmpty() || said.last() != model->notice()->text))
                said << model->notice()->text;
        });
        QObject::connect(model.get(), &AppModel::isWorkingChanged, [this] { ++workingChanges; });
    }

    // Every file under folder, hidden ones too.
    static QStringList filesUnder(const QString& folder)
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    // Every file the actions could write: the library's, the save folder's, the private folder's.
    QStringList written() const
    {
        return filesUnder(libraryFolder()) + filesUnder(model->saveFolder()) + filesUnder(AppPaths::tempFolder());
    }
};

// The actions that render a part, each started and awaited; true where it had ended before its
// first wait, so no work was handed to a thread.
struct PathCase {
    const char* what;
    // The sentence around the limit's reason, %1 standing for it.
    QString said;
    std::function<bool(AppModel&, const SoundItem&)> run;
};

template <typename Task>
bool endedAtOnce(Task task)
{
    const bool ready = task.isReady();
    await(std::move(task));
    return ready;
}

// Catches a path that renders a part longer than the audio engine makes and then says "Not enough
// memory to process this sound." (adding to the library, saving, the video editor's hand-over, a
// mix shared or added), one whose refusal differs from the drag's, and one that starts work first
// (the window greyed, files written, a thread busy): every path refuses it at once with the same
// reason, naming the effects and the longest part they allow; a part that fits is delivered.
TEST_F(EngineLimitPaths, APartTooLongIsRefusedUpFrontWithTheSameReasonOnEveryPath)
{
    EffectSettings fx;
    fx.speed = 0.75;
    fx.pitch = 2;
    fx.voice = VoiceStyle::man;
    fx.echo = 0.3;
    fx.reverb = 0.3;
    const QString reason = QStringLiteral(
        "a part with Speed at 0.75\u00D7, Pitch at +2 semitones, the Man voice, Echo and Reverb on can be at most 7 "
        "minutes 27 seconds long. Choose a shorter part.");
    ASSERT_EQ(EngineLimit::refusal(0, 1000, 1000, fx), reason);
    const AppModel::ShareOptions mix{QStringLiteral("Mix"), {}, ExportPreset::anyEditor, 0, 0};
    // Adding the part takes the imported sound out of the library: last.
    const PathCase cases[] = {
        {"save the part", QStringLiteral("Couldn't save \u201CLong tone.wav\u201D to \u201C%2\u201D: %1"),
         [](AppModel& m, const SoundItem&) { return endedAtOnce(m.saveToDesktop()); }},
        {"save the sound", QStringLiteral("Couldn't save \u201CLong tone.wav\u201D to \u201C%2\u201D: %1"),
         [](AppModel& m, const SoundItem& sound) { return endedAtOnce(m.saveToDesktop(QList<SoundItem>{sound})); }},
        {"hand to the video editor", QStringLiteral("Couldn't save \u201CLong tone.wav\u201D to \u201CFinalCut\u201D: %1"),
         [](AppModel& m, const SoundItem& sound) { return endedAtOnce(m.sendToFinalCut({sound})); }},
        {"drag", QStringLiteral("Couldn't prepare \u201CLong tone\u201D for dragging: %1"),
         [](AppModel& m, const SoundItem&) { return endedAtOnce(m.prepareSelectionDrag([] { return false; })); }},
        {"share the mix", QStringLiteral("\u201CLong tone\u201D couldn't be processed, so the mix wasn't made: %1"),
         [mix](AppModel& m, const SoundItem&) { return endedAtOnce(m.prepareShare(mix)); }},
        {"add the mix", QStringLiteral("\u201CLong tone\u201D couldn't be processed, so the mix wasn't made: %1"),
         [mix](AppModel& m, const SoundItem&) { return endedAtOnce(m.addMixToLibrary(mix)); }},
        {"add to library", QStringLiteral("Couldn't add \u201CLong tone\u201D to your library: %1"),
         [](AppModel& m, const SoundItem&) { return endedAtOnce(m.addToLibrary()); }},
    };
    for (const double end : {1000.0, 60.0}) {
        const bool tooLong = end > 447;
        // The whole sound as long as the part: the paths that deliver it whole take the same.
        tone = await(library->update(tone, [end](SoundItem& s) { s.duration = end; }));
        start(fx);
        const QString desktop = QFileInfo(model->saveFolder()).fileName();
        parts = {{0, end, std::nullopt}};
        model->addToStudio(tone, 0, 0, end, fx);
        for (const PathCase& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1, a part of %2 s").arg(c.what).arg(end).toStdString());
            for (int i = 0; i < 10; ++i)
                clock.advance(4000); // every earlier notice had its turn
            said.clear();
            workingChanges = 0;
            const QStringList before = written();
            const bool atOnce = c.run(*model, tone);
            const QString refusal = QString(c.said).replace(QStringLiteral("%2"), desktop).replace(QStringLiteral("%1"), reason);
            if (!tooLong) {
                EXPECT_FALSE(said.contains(refusal)) << "a part that fits was refused";
                continue;
            }
            EXPECT_TRUE(atOnce) << "work began";
            EXPECT_EQ(workingChanges, 0) << "the window was held busy";
            EXPECT_EQ(written(), before) << "files were written";
            EXPECT_EQ(said, QStringList{refusal});
            EXPECT_TRUE(noticeIsError());
        }
    }
}

} // namespace
