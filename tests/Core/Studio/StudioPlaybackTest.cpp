#include "Core/Studio/StudioModel.h"
#include "Platform/AppPaths.h"
#include "Platform/Async.h"
#include "Platform/AudioOutput.h"
#include "Platform/Clock.h"
#include "Platform/Text.h"
#include "StudioTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/Coro.h"
#include "support/FailingAudioOutput.h"
#include "support/PoolGate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include <cmath>

using StudioTest::clip;
using StudioTest::place;

namespace {

constexpr int rate = 48000;

// A Studio whose players play silently by a manual clock, with its files in a folder of its own.
struct Rig {
    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<StudioModel> model;
    bool failingOutput = false;

    Rig()
    {
        StudioModel::Options options;
        options.clock = &clock;
        options.outputFactory = [this]() -> std::unique_ptr<AudioOutput> {
            if (failingOutput)
                return std::make_unique<FailingAudioOutput>();
            return std::make_unique<ClockAudioOutput>(clock);
        };
        options.scratchFolder = dir.filePath(QStringLiteral("scratch"));
        model = std::make_unique<StudioModel>(options);
    }

    StudioModel& m() { return *model; }

    // A stereo 48 kHz float file holding `value` in every sample.
    QString constant(const QString& name, float value, double seconds)
    {
        const std::vector<float> samples(size_t(seconds * rate), value);
        return AudioFixtures::writeWav(dir.path(), name, rate, {samples, samples}, AudioFixtures::Encoding::f32);
    }

    QUuid add(int track, const QString& source, double offset, double start, double end)
    {
        auto c = clip(offset, start, end, 1, std::max(end, 10.0), source);
        c.name = QFileInfo(source).completeBaseName();
        return place(*model, track, c);
    }

    // Waits for background renders, which run on worker threads, to come back.
    bool settle(const std::function<bool()>& done)
    {
        return QTest::qWaitFor(done, 60000);
    }

    QStringList scratchFiles() const
    {
        return QDir(dir.filePath(QStringLiteral("scratch"))).entryList(QDir::Files);
    }
};

float sampleAt(const AudioBuffer& buffer, double seconds, int channel = 0)
{
    return buffer.channel(channel)[qint64(seconds * rate)];
}

} // namespace

// Catches an empty project that mixes to nothing instead of a short silence.
TEST(StudioMix, EmptyProjectMixesToATenthOfSilence)
{
    Rig r;
    const AudioBuffer mix = await(r.m().mixdown());
    EXPECT_EQ(mix.frameLength(), 4800);
    EXPECT_EQ(mix.channelCount(), 2);
    EXPECT_EQ(mix.peak(), 0.0f);
}

// Catches solo not outranking mute, a muted clip heard, and gains not multiplied by the master.
TEST(StudioMix, SoloMuteAndGainsDecideWhatSounds)
{
    struct Case {
        const char* what;
        bool aSolo, aMuted, bSolo, bMuted, clipBMuted;
        double aVolume, master;
        float expected; // sample value at 0.5 s (A holds 0.1, B holds 0.2)
    };
    const Case cases[] = {
        {"both sound", false, false, false, false, false, 1, 1, 0.3f},
        {"a muted track is silent", false, true, false, false, false, 1, 1, 0.2f},
        {"solo outranks its own mute", true, true, false, false, false, 1, 1, 0.1f},
        {"two solos both sound", true, false, true, false, false, 1, 1, 0.3f},
        {"a muted clip on a sounding track is silent", false, false, false, false, true, 1, 1, 0.1f},
        {"track volume times master", false, false, false, true, false, 0.5, 1.5, 0.075f},
        {"master 0 silences all", false, false, false, false, false, 1, 0, 0.0f},
    };
    for (const Case& c : cases) {
        Rig r;
        const QString a = r.constant(QStringLiteral("a.wav"), 0.1f, 1);
        const QString b = r.constant(QStringLiteral("b.wav"), 0.2f, 1);
        r.add(0, a, 0, 0, 1);
        const QUuid bClip = r.add(1, b, 0, 0, 1);
        r.m().setTrack(r.m().tracks()[0].id, [&](StudioModel::Track& t) {
            t.solo = c.aSolo;
            t.muted = c.aMuted;
            t.volume = c.aVolume;
        });
        r.m().setTrack(r.m().tracks()[1].id, [&](StudioModel::Track& t) {
            t.solo = c.bSolo;
            t.muted = c.bMuted;
        });
        if (c.clipBMuted)
            r.m().toggleMute(bClip);
        r.m().setMaster(c.master);
        const AudioBuffer mix = await(r.m().mixdown());
        EXPECT_NEAR(mix.duration(), 1, 0.001) << c.what;
        EXPECT_NEAR(sampleAt(mix, 0.5), c.expected, 1e-5) << c.what;
        EXPECT_NEAR(sampleAt(mix, 0.5, 1), c.expected, 1e-5) << c.what;
    }
}

// Catches a silent project mixed shorter than its clips, and clips not placed at their offsets.
TEST(StudioMix, PlacesClipsAndKeepsTheProjectLengthWhenSilent)
{
    Rig r;
    const QString a = r.constant(QStringLiteral("a.wav"), 0.1f, 1);
    const QUuid id = r.add(0, a, 2, 0, 0.5);
    AudioBuffer mix = await(r.m().mixdown());
    EXPECT_NEAR(mix.duration(), 2.5, 0.001);
    EXPECT_EQ(sampleAt(mix, 1.9), 0.0f);
    EXPECT_NEAR(sampleAt(mix, 2.2), 0.1f, 1e-5);

    r.m().toggleMute(id);
    mix = await(r.m().mixdown());
    EXPECT_NEAR(mix.duration(), 2.5, 0.001);
    EXPECT_EQ(mix.peak(), 0.0f);
}

// Catches an echo whose tail is cut at the clip's end.
TEST(StudioMix, EchoTailLengthensTheMix)
{
    Rig r;
    std::vector<float> burst(size_t(0.2 * rate), 0.0f);
    for (size_t i = 0; i < burst.size() / 2; ++i)
        burst[i] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i) / rate));
    const QString source = AudioFixtures::writeWav(r.dir.path(), QStringLiteral("burst.wav"), rate, {burst, burst},
                                                   AudioFixtures::Encoding::f32);
    const QUuid id = r.add(0, source, 0, 0, 0.2);
    r.m().setSelected(id);
    EffectSettings fx;
    fx.echo = 0.8;
    r.m().setFX(fx);
    const AudioBuffer mix = await(r.m().mixdown());
    EXPECT_GT(mix.duration(), 0.4);
}

// Catches overlapping loud clips that clip instead of being scaled to the ceiling.
TEST(StudioMix, LoudOverlapIsScaledToTheCeiling)
{
    Rig r;
    const QString loud = r.constant(QStringLiteral("loud.wav"), 0.8f, 1);
    r.add(0, loud, 0, 0, 1);
    r.add(1, loud, 0, 0, 1);
    const AudioBuffer mix = await(r.m().mixdown());
    EXPECT_NEAR(mix.peak(), 0.98f, 1e-5);
}

// Catches one unreadable clip (a deleted file, a range past the file's end) ending the whole mix:
// it plays as silence and is named in the error, and the others still sound; and a deleted file
// called "Not a local file" instead of missing.
TEST(StudioMix, UnreadableClipsPlayAsSilenceAndAreNamed)
{
    Rig r;
    const QString good = r.constant(QStringLiteral("good.wav"), 0.1f, 1);
    const QString gone = r.constant(QStringLiteral("Door Slam.wav"), 0.3f, 1);
    const QString shortFile = r.constant(QStringLiteral("short.wav"), 0.3f, 0.5);
    r.add(0, good, 0, 0, 1);
    r.add(1, gone, 0, 0, 1);
    ASSERT_TRUE(QFile::remove(gone));
    AudioBuffer mix = await(r.m().mixdown());
    EXPECT_NEAR(sampleAt(mix, 0.5), 0.1f, 1e-5);
    // The file is local and gone: it is told as missing.
    EXPECT_EQ(r.m().error(), QStringLiteral("\u201CDoor Slam\u201D couldn't be read and plays as silence. "
                                            "The sound file \u201C%1\u201D is missing.").arg(gone));

    r.add(2, shortFile, 0, 0.7, 1);
    QSignalSpy failures(&r.m(), &StudioModel::failed);
    mix = await(r.m().mixdown());
    EXPECT_TRUE(r.m().error().startsWith(QStringLiteral("\u201CDoor Slam\u201D and 1 other clip couldn't be read and play as silence.")))
        << r.m().error().toStdString();
    EXPECT_NEAR(sampleAt(mix, 0.5), 0.1f, 1e-5);
    EXPECT_EQ(failures.size(), 1);

    // A mix that is written fails instead, naming the clips, and leaves error() to its caller.
    r.m().clearError();
    try {
        await(r.m().mixdown(StudioModel::Unrenderable::failTheMix));
        ADD_FAILURE() << "the mix was made";
    } catch (const MixError& e) {
        EXPECT_TRUE(e.sentence().startsWith(QStringLiteral("\u201CDoor Slam\u201D and 1 other clip couldn't be read, so the mix wasn't made.")))
            << e.sentence().toStdString();
    }
    EXPECT_TRUE(r.m().error().isEmpty());
}

// Catches "1 other clips", and "couldn't be read" said of memory or engine failures.
TEST(StudioMix, UnrenderedClipsSentences)
{
    using U = StudioModel::Unrenderable;
    const QStringList one{QStringLiteral("Rain")};
    const QStringList two{QStringLiteral("Rain"), QStringLiteral("Wind")};
    const QStringList three{QStringLiteral("Rain"), QStringLiteral("Wind"), QStringLiteral("Fire")};
    const QString memory = QStringLiteral("Not enough memory to process this sound.");
    const struct {
        QStringList names;
        bool unreadable;
        U mode;
        QString expected;
    } cases[] = {
        {one, true, U::playAsSilence, QStringLiteral("\u201CRain\u201D couldn't be read and plays as silence. R")},
        {two, true, U::playAsSilence, QStringLiteral("\u201CRain\u201D and 1 other clip couldn't be read and play as silence. R")},
        {three, true, U::playAsSilence, QStringLiteral("\u201CRain\u201D and 2 other clips couldn't be read and play as silence. R")},
        {one, false, U::playAsSilence, QStringLiteral("\u201CRain\u201D plays as silence. R")},
        {three, false, U::playAsSilence, QStringLiteral("\u201CRain\u201D and 2 other clips play as silence. R")},
        {one, true, U::failTheMix, QStringLiteral("\u201CRain\u201D couldn't be read, so the mix wasn't made. R")},
        {two, false, U::failTheMix, QStringLiteral("\u201CRain\u201D and 1 other clip couldn't be processed, so the mix wasn't made. R")},
    };
    for (const auto& c : cases) {
        const QString reason = c.unreadable ? QStringLiteral("R") : memory;
        QString expected = c.expected;
        if (!c.unreadable)
            expected.replace(expected.size() - 1, 1, memory);
        EXPECT_EQ(StudioModel::unrenderedClipsSentence(c.names, reason, c.unreadable, c.mode), expected);
    }
}

// Catches peaks given to clips of other sources, or notifications when no clip uses the source.
TEST(StudioMix, BinsGoToEveryClipOfTheSource)
{
    StudioModel m;
    place(m, 0, clip(0, 0, 1, 1, 10, QStringLiteral("/a.wav")));
    place(m, 0, clip(2, 0, 1, 1, 10, QStringLiteral("/a.wav")));
    place(m, 1, clip(0, 0, 1, 1, 10, QStringLiteral("/a.wav")));
    place(m, 1, clip(4, 0, 1, 1, 10, QStringLiteral("/b.wav")));
    const int revision = m.revision();
    QSignalSpy spy(&m, &StudioModel::tracksChanged);
    m.setBins({0.5f, 1.0f}, QStringLiteral("/a.wav"));
    int updated = 0;
    for (const auto& t : m.tracks())
        for (const auto& c : t.clips)
            updated += c.bins == QList<float>{0.5f, 1.0f};
    EXPECT_EQ(updated, 3);
    EXPECT_EQ(m.revision(), revision);
    spy.clear();
    m.setBins({0.1f}, QStringLiteral("/none.wav"));
    EXPECT_EQ(spy.count(), 0);
}

// Catches track meters that ignore gains, solo and mute, read a reversed clip forwards, or exceed 1.
TEST(StudioMeters, EstimateFromThePeaksUnderTheTime)
{
    struct Case {
        const char* what;
        double gainDb;
        bool reverse, clipMuted, otherSolo;
        double expected;
    };
    const Case cases[] = {
        {"plain", 0, false, false, false, 0.5},
        {"+6 dB", 6, false, false, false, 0.5 * std::pow(10.0, 6.0 / 20.0)},
        {"+12 dB is capped", 12, false, false, false, 1},
        {"reversed reads from the end", 0, true, false, false, 0.9},
        {"muted clip", 0, false, true, false, 0},
        {"another track on solo", 0, false, false, true, 0},
    };
    for (const Case& c : cases) {
        StudioModel m;
        auto x = clip(0, 0, 10);
        // Louder at the file's start: 9.5 s into the clip is bin 9, or bin 0 played backwards.
        x.bins = {0.9f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        x.fx.gainDb = c.gainDb;
        x.fx.reverse = c.reverse;
        x.muted = c.clipMuted;
        place(m, 0, x);
        place(m, 1, clip(20, 0, 1));
        if (c.otherSolo)
            m.setTrack(m.tracks()[1].id, [](StudioModel::Track& t) { t.solo = true; });
        const auto levels = m.meterLevels(9.5);
        EXPECT_NEAR(levels.value(m.tracks()[0].id), c.expected, 1e-6) << c.what;
        EXPECT_EQ(levels.value(m.tracks()[1].id), 0) << c.what;
    }
}

// Catches a mix rendered again for an unchanged project, a replaced render file left behind, and
// the restart rule at the end of the project.
TEST(StudioPlayback, RendersOncePerRevisionAndRestartsAtTheEnd)
{
    Rig r;
    const QString a = r.constant(QStringLiteral("a.wav"), 0.1f, 1);
    const QUuid id = r.add(0, a, 0, 0, 1);

    r.m().play();
    EXPECT_TRUE(r.m().isRendering() || r.m().isPlaying()); // a render may finish before play() returns
    ASSERT_TRUE(r.settle([&] { return r.m().isPlaying(); }));
    EXPECT_FALSE(r.m().isRendering());
    const QString first = r.m().renderedFile();
    EXPECT_TRUE(r.settle([&] { return QFileInfo::exists(first); }));

    // The tick follows the player and shows the master level of a -20 dB signal as 0.6.
    r.clock.advance(300);
    EXPECT_NEAR(r.m().playhead(), 0.3, 0.02);
    EXPECT_NEAR(r.m().level(), 0.6, 0.01);
    EXPECT_FALSE(r.m().trackLevels().isEmpty());

    r.m().togglePlay();
    EXPECT_FALSE(r.m().isPlaying());
    EXPECT_EQ(r.m().level(), 0);
    EXPECT_TRUE(r.m().trackLevels().isEmpty());
    const double stoppedAt = r.m().playhead();
    r.m().play();
    ASSERT_TRUE(r.settle([&] { return r.m().isPlaying(); }));
    EXPECT_EQ(r.m().renderedFile(), first); // no new render
    EXPECT_DOUBLE_EQ(r.m().playhead(), stoppedAt);

    // An edit stops playback; the next play renders anew and deletes the old file.
    r.m().setOffset(id, 0.5);
    EXPECT_FALSE(r.m().isPlaying());
    r.m().seek(1.46); // within 0.05 s of the new end (1.5): starts from 0
    r.m().play();
    ASSERT_TRUE(r.settle([&] { return r.m().isPlaying(); }));
    EXPECT_NE(r.m().renderedFile(), first);
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(r.m().playhead(), 0);
    EXPECT_TRUE(r.settle([&] { return QFileInfo::exists(r.m().renderedFile()); }));
    EXPECT_EQ(r.scratchFiles().size(), 1);

    // Playing to the end stops by itself.
    r.clock.advance(1600);
    EXPECT_FALSE(r.m().isPlaying());
    EXPECT_GT(r.m().playhead(), 1.4);

    r.m().seek(-2);
    EXPECT_EQ(r.m().playhead(), 0);
    r.m().seek(30);
    r.m().play();
    ASSERT_TRUE(r.settle([&] { return r.m().isPlaying(); }));
    EXPECT_EQ(r.m().playhead(), 0);
}

// Catches play() acting on an empty project, and a skimmer position ignored by the toggle.
TEST(StudioPlayback, ToggleStartsAtTheSkimmerAndNothingPlaysWithoutClips)
{
    Rig r;
    r.m().play();
    EXPECT_FALSE(r.m().isRendering());
    r.m().addTrack();
    r.m().togglePlay();
    EXPECT_FALSE(r.m().isRendering());

    const QString a = r.constant(QStringLiteral("a.wav"), 0.1f, 5);
    r.add(0, a, 0, 0, 5);
    r.m().setAudioSkimming(false);
    r.m().skim(3.0);
    r.m().togglePlay();
    EXPECT_EQ(r.m().playhead(), 3.0);
    ASSERT_TRUE(r.settle([&] { return r.m().isPlaying(); }));
    EXPECT_NEAR(r.m().player()->currentTime(), 3.0, 0.001);
    r.m().skim(2.0);
    EXPECT_FALSE(r.m().skimTime()); // hidden while the mix plays
}

// Catches a start that is still rendering surviving stop() or an audition, so sound begins after
// the user stopped it.
TEST(StudioPlayback, StopAndAuditionVoidAStartStillRendering)
{
    for (bool byAudition : {false, true}) {
        Rig r;
        // Long enough that its render is still running when play() returns.
        const QString a = r.constant(QStringLiteral("a.wav"), 0.1f, 20);
        const QUuid id = r.add(0, a, 0, 0, 20);
        PoolGate gate; // and held, however fast the pool is
        r.m().play();
        ASSERT_TRUE(r.m().isRendering());
        if (byAudition)
            r.m().audition(id);
        else
            r.m().stop();
        EXPECT_FALSE(r.m().isRendering());
        gate.open();
        ASSERT_TRUE(r.settle([&] { return r.m().isRenderedMixValid(); }));
        QTest::qWait(20);
        EXPECT_FALSE(r.m().isPlaying()) << byAudition;
        EXPECT_FALSE(r.m().player()) << byAudition;
    }
}

// Catches render and start failures that leave the user without a word.
TEST(StudioPlayback, FailuresAreNamedInTheError)
{
    Rig r;
    r.failingOutput = true;
    const QString a = r.constant(QStringLiteral("a.wav"), 0.1f, 1);
    const QUuid id = r.add(0, a, 0, 0, 1);
    QSignalSpy errors(&r.m(), &StudioModel::errorChanged);
    r.m().play();
    ASSERT_TRUE(r.settle([&] { return !r.m().isRendering(); }));
    EXPECT_FALSE(r.m().isPlaying());
    EXPECT_EQ(r.m().error(), QStringLiteral("This computer wouldn't start the sound. Check your volume and output device."));

    {
        PoolGate gate; // the audition's render, and so its failed start, come after this look
        r.m().audition(id);
        EXPECT_TRUE(r.m().error().isEmpty());
    }
    ASSERT_TRUE(r.settle([&] { return !r.m().auditioning(); }));
    EXPECT_FALSE(r.m().error().isEmpty());
    EXPECT_TRUE(r.settle([&] { return r.scratchFiles().size() == 1; })); // the mix; the failed audition's file is gone
    QTest::qWait(20);
    EXPECT_EQ(r.scratchFiles().size(), 1);
}

// Catches skim snippets that play for tiny moves, stop between quick moves, sound before the mix
// is rendered, or play at the very end.
TEST(StudioSkim, SnippetsFollowThePointer)
{
    Rig r;
    const QString a = r.constant(QStringLiteral("a.wav"), 0.1f, 2);
    const QUuid id = r.add(0, a, 0, 0, 2);

    r.m().skim(0.5); // nothing rendered yet: silent, the render starts
    EXPECT_EQ(r.m().skimTime(), 0.5);
    EXPECT_FALSE(r.m().skimPlayer());
    ASSERT_TRUE(r.settle([&] { return r.m().isRenderedMixValid() && !r.m().isPreparingSkim(); }));

    r.m().skim(0.51); // within 0.02 s of... nothing played yet, so it plays
    ASSERT_TRUE(r.m().skimPlayer());
    EXPECT_TRUE(r.m().skimPlayer()->isPlaying());
    r.m().skim(0.52); // 0.01 s: no new snippet
    EXPECT_NEAR(r.m().skimPlayer()->currentTime(), 0.51, 0.001);
    r.m().skim(0.54); // 0.03 s: a new one
    EXPECT_NEAR(r.m().skimPlayer()->currentTime(), 0.54, 0.001);

    r.clock.advance(100);
    r.m().skim(0.59); // within the snippet: the first pause is cancelled
    r.clock.advance(100);
    EXPECT_TRUE(r.m().skimPlayer()->isPlaying());
    r.clock.advance(50);
    EXPECT_FALSE(r.m().skimPlayer()->isPlaying());

    r.m().skim(1.99); // at the end: nothing
    EXPECT_FALSE(r.m().skimPlayer()->isPlaying());

    r.m().setOffset(id, 0.2); // an edit: silent until the new render is back
    r.m().skim(1.0);
    EXPECT_FALSE(r.m().skimPlayer()->isPlaying());
    ASSERT_TRUE(r.settle([&] { return r.m().isRenderedMixValid() && !r.m().isPreparingSkim(); }));
    r.m().skim(1.1);
    EXPECT_TRUE(r.m().skimPlayer()->isPlaying());

    r.m().skim(std::nullopt);
    EXPECT_FALSE(r.m().skimTime());
    EXPECT_FALSE(r.m().skimPlayer()->isPlaying());
    r.m().setSkimming(false);
    r.m().skim(1.0);
    EXPECT_FALSE(r.m().skimTime());
}

// Catches auditions that do not toggle, play an older clip after a newer one, keep their files,
// or use the track's mute.
TEST(StudioAudition, PlaysOneClipAloneAndCleansUp)
{
    Rig r;
    const QString a = r.constant(QStringLiteral("a.wav"), 0.1f, 1);
    const QString b = r.constant(QStringLiteral("b.wav"), 0.2f, 1);
    const QUuid ida = r.add(0, a, 0, 0, 1);
    const QUuid idb = r.add(1, b, 0, 0, 0.5);
    r.m().setTrack(r.m().tracks()[1].id, [](StudioModel::Track& t) {
        t.muted = true;
        t.volume = 1.4;
    });
    r.m().toggleMute(idb);

    r.m().audition(ida);
    r.m().audition(idb); // before A's render is back
    EXPECT_EQ(r.m().auditioning(), idb);
    ASSERT_TRUE(r.settle([&] { return r.m().auditionPlayer() != nullptr; }));
    // A's render may still be running: once it is back, its file goes and B's alone is left.
    Async::pool()->waitForDone();
    EXPECT_TRUE(r.settle([&] { return r.scratchFiles().size() == 1; })) << r.scratchFiles().join(' ').toStdString();
    EXPECT_EQ(r.m().auditionPlayer()->volume(), 1.0f);
    EXPECT_NEAR(r.m().auditionPlayer()->buffer().channel(0)[100], 0.2f, 1e-5);
    const QString file = r.m().auditionFile();
    EXPECT_TRUE(QFileInfo::exists(file));

    r.clock.advance(560); // the clip's 0.5 s and 0.05 s more
    EXPECT_FALSE(r.m().auditioning());
    EXPECT_FALSE(QFileInfo::exists(file));

    // Twice on the same clip stops it; play() ends an audition and deletes its file.
    r.m().audition(ida);
    r.m().audition(ida);
    EXPECT_FALSE(r.m().auditioning());
    r.m().audition(ida);
    ASSERT_TRUE(r.settle([&] { return r.m().auditionPlayer() != nullptr; }));
    const QString second = r.m().auditionFile();
    r.m().play();
    EXPECT_FALSE(r.m().auditioning());
    EXPECT_FALSE(QFileInfo::exists(second));
    ASSERT_TRUE(r.settle([&] { return r.m().isPlaying(); }));
}

// Catches leftovers of an earlier run kept forever in the Studio's folder, names of another form
// taken with them, and files of this run left at the end.
TEST(StudioFiles, LeftoversGoAtStartAndFilesGoWithTheModel)
{
    QTemporaryDir dir;
    AppPaths::removeFoldersLeftEmpty(); // the model's first use of the folder comes below
    const QString scratch = AppPaths::tempFolder(QStringLiteral("Studio"));
    QFile old(scratch + QStringLiteral("/render-") + Text::uuidString(QUuid::createUuid()) + QStringLiteral(".wav"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    QFile other(scratch + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    ManualClock clock;
    StudioModel::Options options;
    options.clock = &clock;
    options.outputFactory = [&clock] { return std::make_unique<ClockAudioOutput>(clock); };
    auto model = std::make_unique<StudioModel>(options);
    EXPECT_EQ(QDir(scratch).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});

    const std::vector<float> samples(rate / 2, 0.1f);
    const QString source = AudioFixtures::writeWav(dir.path(), QStringLiteral("a.wav"), rate, {samples, samples},
                                                   AudioFixtures::Encoding::f32);
    place(*model, 0, clip(0, 0, 0.5, 1, 0.5, source));
    model->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isPlaying(); }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(scratch).entryList(QDir::Files).size() == 2; }, 60000));
    model.reset();
    // A file whose writing has not come back yet goes when it does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(scratch).entryList(QDir::Files).size() == 1; }, 60000));
    EXPECT_EQ(QDir(scratch).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});
    QFile::remove(other.fileName());
}

// Catches a mix file whose writing outlives the model at the end of the run (a quit while the
// Studio renders): its writing is never taken up again, and the file stays unless the end of
// the run removes it.
TEST(StudioFiles, AMixStillBeingWrittenGoesWithTheEndOfTheRun)
{
    Rig r;
    const QString source = r.constant(QStringLiteral("a.wav"), 0.1f, 0.5);
    r.add(0, source, 0, 0, 0.5);
    r.m().play();
    QString path;
    {
        // Taken while the mix is made: its file is written only once the gate opens.
        PoolGate gate;
        ASSERT_TRUE(r.settle([&] { return !r.m().renderedFile().isEmpty(); }));
        path = r.m().renderedFile();
        r.model.reset();
    }
    ASSERT_TRUE(Async::pool()->waitForDone(120000));
    EXPECT_TRUE(QFileInfo::exists(path)) << "written after the model went";
    AppPaths::removeFoldersLeftEmpty();
    EXPECT_FALSE(QFileInfo::exists(path));
    QTest::qWait(1); // the writing's end finds the model gone
}
