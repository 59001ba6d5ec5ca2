#include "Audio/EffectRenderer.h"
#include "Core/Editor/EditorModel.h"
#include "Platform/AudioOutput.h"
#include "Platform/Clock.h"
#include "support/AudioFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

SoundItem itemFor(double duration)
{
    SoundItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("Tone");
    item.duration = duration;
    return item;
}

// The whole road with the real analyser, classifier and renderer, played by the real player into
// the silent clock-driven output: catches a player that never ends a selection or an effect render
// that never reaches the player.
TEST(EditorOutput, PlaysAGeneratedSoundByTheClock)
{
    QTemporaryDir dir;
    const QString path = AudioFixtures::writeWav(dir.path(), QStringLiteral("bursts-48000-1-s16.wav"), 48000,
        {AudioFixtures::bursts(48000, 3, 0.2, 0.3, 0.8f)}, AudioFixtures::Encoding::s16);
    ManualClock clock;
    EditorModel::Services services;
    services.output = [&clock] { return std::make_unique<ClockAudioOutput>(clock); };
    services.clock = &clock;
    EditorModel editor(services);
    editor.load(itemFor(1.5), path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.analysis().isReady() && editor.player()->isLoaded(); }, 60000));
    ASSERT_FALSE(editor.candidates().isEmpty());

    editor.selectAll();
    editor.play();
    ASSERT_TRUE(editor.isPlaying());
    clock.advance(700);
    ASSERT_TRUE(editor.playhead());
    EXPECT_NEAR(*editor.playhead(), 0.7, 0.03);
    clock.advance(qint64(editor.duration() * 1000) - 700 + 100);
    EXPECT_FALSE(editor.isPlaying());

    EffectSettings fx;
    fx.speed = 1.5;
    fx.pitch = 4;
    editor.setEffects(fx);
    editor.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.effectPlayer() != nullptr || !editor.isPlaying(); }, 60000));
    ASSERT_NE(editor.effectPlayer(), nullptr) << editor.loadError().value_or(QString()).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.effectPlayer()->isGrowing(); }, 60000));
    // The selection at 1.5 times the speed, without its silent end (1.5 s of bursts and gaps).
    EXPECT_NEAR(editor.effectPlayer()->duration(), 1.5 / 1.5, 0.05);
    clock.advance(qint64(editor.effectPlayer()->duration() * 1000) + 100);
    EXPECT_FALSE(editor.isPlaying());
}

// The silent clock-driven output that also keeps every sample it pulls, interleaved.
class RecordingOutput final : public AudioOutput {
public:
    RecordingOutput(Clock& clock, std::shared_ptr<std::vector<float>> record)
        : inner_(clock)
        , record_(std::move(record))
    {
        connect(&inner_, &AudioOutput::drained, this, &AudioOutput::drained);
    }
    bool start(const AudioFormat& format, Source source) override
    {
        return inner_.start(format, [this, channels = format.channels, source](float* interleaved, qint64 frames) {
            const qint64 got = source(interleaved, frames);
            record_->insert(record_->end(), interleaved, interleaved + got * channels);
            return got;
        });
    }
    void pause() override { inner_.pause(); }
    void resume() override { inner_.resume(); }
    void stop() override { inner_.stop(); }
    qint64 playedFrames() const override { return inner_.playedFrames(); }

private:
    ClockAudioOutput inner_;
    std::shared_ptr<std::vector<float>> record_;
};

// Catches effect playback that starts on the first rendered blocks but plays something other than
// the whole listening render: a block lost, doubled or out of order, or the cut and faded end
// missing. The clock moves only while the rendered sound is ahead of the playback, as a render
// faster than real time keeps it.
TEST(EditorOutput, EffectPlaybackPlaysTheWholeRender)
{
    QTemporaryDir dir;
    const QString path = AudioFixtures::writeWav(dir.path(), QStringLiteral("bursts-48000-1-s16.wav"), 48000,
        {AudioFixtures::bursts(48000, 6, 0.2, 0.3, 0.8f)}, AudioFixtures::Encoding::s16);
    ManualClock clock;
    auto record = std::make_shared<std::vector<float>>();
    EditorModel::Services services;
    services.output = [&clock, record] { return std::make_unique<RecordingOutput>(clock, record); };
    services.clock = &clock;
    services.analyze = [](const QString&) -> AudioAnalysis { throw AudioAnalyzer::AnalysisError(); };
    services.classify = [](const QString&, double, double, int) { return QList<HeardLabel>{}; };
    EditorModel editor(services);
    editor.load(itemFor(3), path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.player()->isLoaded(); }, 60000));

    EffectSettings fx;
    fx.speed = 1.5;
    fx.pitch = 4;
    fx.echo = 0.5;
    fx.reverb = 0.5;
    fx.fadeOut = 0.3;
    editor.setRange(0.5, 2.5);
    editor.setEffects(fx);
    editor.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.effectPlayer() != nullptr || !editor.isPlaying(); }, 60000));
    ASSERT_NE(editor.effectPlayer(), nullptr) << editor.loadError().value_or(QString()).toStdString();
    AudioPlayer* player = editor.effectPlayer();
    while (editor.isPlaying()) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !player->isGrowing() || player->duration() > player->currentTime() + 0.1; }, 60000));
        clock.advance(20);
    }

    const AudioBuffer whole = EffectRenderer::renderForListening(path, 0.5, 2.5, fx, {});
    ASSERT_GT(whole.frameLength(), 48000);
    ASSERT_EQ(qint64(record->size()), whole.frameLength() * 2);
    for (qint64 i = 0; i < whole.frameLength(); ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ((*record)[size_t(i * 2 + c)], whole.channel(c)[i]) << "frame " << i << " channel " << c;
}

// A PulseAudio server of our own with a null sink, so the device output path runs without sound
// hardware. Ends with the test.
class PulseServer {
public:
    bool start(QString* reason)
    {
        const QString binary = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (binary.isEmpty()) {
            *reason = QStringLiteral("the pulseaudio program is not installed");
            return false;
        }
        socket_ = dir_.filePath(QStringLiteral("native"));
        process_.setProgram(binary);
        process_.setArguments({QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
            QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=silent"),
            QStringLiteral("-L"),
            QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket_});
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start();
        if (!process_.waitForStarted(5000)) {
            *reason = QStringLiteral("pulseaudio did not start: ") + process_.errorString();
            return false;
        }
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(socket_); }, 10000)) {
            *reason = QStringLiteral("pulseaudio made no socket: ") + QString::fromLocal8Bit(process_.readAll());
            return false;
        }
        qputenv("PULSE_SERVER", ("unix:" + socket_).toLocal8Bit());
        return true;
    }

    ~PulseServer()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }

private:
    QTemporaryDir dir_;
    QString socket_;
    QProcess process_;
};

// Catches a device output that does not start, never drains, or leaves the editor playing once
// the sound has been heard to its end.
TEST(EditorOutput, PlaysThroughAPulseAudioNullSink)
{
    PulseServer server;
    QString reason;
    if (!server.start(&reason))
        GTEST_SKIP() << reason.toStdString();

    QTemporaryDir dir;
    const QString path = AudioFixtures::tone(dir.path(), 48000, 2, 48000 * 3 / 10);
    AudioPlayer probe([] { return makeDeviceOutput(); });
    probe.load(path);
    if (!probe.play())
        GTEST_SKIP() << "the PulseAudio server offers no device to play on";
    probe.stop();

    EditorModel editor;
    editor.load(itemFor(0.3), path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.player()->isLoaded(); }, 60000));
    editor.play();
    ASSERT_TRUE(editor.isPlaying());
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.playhead().value_or(0) > 0.05; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor.isPlaying(); }, 60000));
}

} // namespace
