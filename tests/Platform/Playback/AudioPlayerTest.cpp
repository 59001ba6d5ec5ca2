#include "Platform/Async.h"
#include "Platform/AudioFile.h"
#include "Platform/AudioPlayer.h"
#include "Platform/Clock.h"
#include "support/AudioFixtures.h"
#include "support/FailingAudioOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace {

constexpr int rate = 8000;

// One second: a 0.5-amplitude sine on the left, silence on the right.
AudioBuffer toneLeftSilenceRight()
{
    AudioBuffer buffer(2, rate, rate);
    buffer.setFrameLength(rate);
    for (int i = 0; i < rate; ++i) {
        buffer.channel(0)[i] = 0.5f * float(std::sin(2 * M_PI * 400.0 * i / rate));
        buffer.channel(1)[i] = 0.0f;
    }
    return buffer;
}

struct ClockPlayer {
    ManualClock clock;
    AudioPlayer player{[this] { return std::make_unique<ClockAudioOutput>(clock); }};
};

// Catches a position that drifts from the time played, moves while paused, or a finish that is
// signalled early, twice, or without rewinding.
TEST(AudioPlayer, PlaysPausesAndFinishesByTheClock)
{
    ClockPlayer p;
    p.player.setBuffer(toneLeftSilenceRight());
    QSignalSpy finished(&p.player, &AudioPlayer::finished);
    EXPECT_DOUBLE_EQ(p.player.duration(), 1.0);

    ASSERT_TRUE(p.player.play());
    EXPECT_TRUE(p.player.isPlaying());
    p.clock.advance(250);
    EXPECT_NEAR(p.player.currentTime(), 0.25, 0.011);

    p.player.pause();
    EXPECT_FALSE(p.player.isPlaying());
    const double pausedAt = p.player.currentTime();
    p.clock.advance(500);
    EXPECT_DOUBLE_EQ(p.player.currentTime(), pausedAt);

    ASSERT_TRUE(p.player.play());
    p.clock.advance(700);
    EXPECT_EQ(finished.count(), 0);
    p.clock.advance(100);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(p.player.isPlaying());
    EXPECT_EQ(p.player.currentTime(), 0.0);
    p.clock.advance(2000);
    EXPECT_EQ(finished.count(), 1);
}

// Catches a growing sound that ends at its last frame so far, counts the silence of waiting as
// played, loops before it is whole, or never finishes once whole.
TEST(AudioPlayer, GrowingSoundWaitsForItsFramesAndFinishesOnceWhole)
{
    ClockPlayer p;
    const AudioBuffer tone = toneLeftSilenceRight();
    QSignalSpy finished(&p.player, &AudioPlayer::finished);
    p.player.setNumberOfLoops(-1);
    p.player.beginGrowing(tone.format(), 100); // less room than the sound needs
    p.player.append(tone, 0, rate / 4);
    ASSERT_TRUE(p.player.play());
    p.clock.advance(500);
    EXPECT_TRUE(p.player.isPlaying());
    EXPECT_NEAR(p.player.currentTime(), 0.25, 0.011);
    EXPECT_EQ(finished.count(), 0);

    p.player.append(tone, rate / 4, rate * 3 / 4);
    EXPECT_DOUBLE_EQ(p.player.duration(), 1.0);
    p.clock.advance(500);
    EXPECT_NEAR(p.player.currentTime(), 0.75, 0.011);
    for (qint64 i : {qint64(0), qint64(rate / 4), qint64(rate - 1)})
        EXPECT_EQ(p.player.buffer().channel(0)[i], tone.channel(0)[i]) << i;

    p.player.setNumberOfLoops(0);
    p.player.finishGrowing();
    EXPECT_FALSE(p.player.isGrowing());
    p.clock.advance(300);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(p.player.isPlaying());
}

// Catches seeking that restarts from the old place, and stop() signalling a finish.
TEST(AudioPlayer, SeeksAndStopsWithoutFinishing)
{
    ClockPlayer p;
    p.player.setBuffer(toneLeftSilenceRight());
    QSignalSpy finished(&p.player, &AudioPlayer::finished);

    p.player.setCurrentTime(0.5);
    ASSERT_TRUE(p.player.play());
    p.clock.advance(100);
    EXPECT_NEAR(p.player.currentTime(), 0.6, 0.011);
    p.player.setCurrentTime(0.9);
    EXPECT_TRUE(p.player.isPlaying());
    p.clock.advance(50);
    EXPECT_NEAR(p.player.currentTime(), 0.95, 0.011);

    p.player.stop();
    EXPECT_FALSE(p.player.isPlaying());
    EXPECT_NEAR(p.player.currentTime(), 0.95, 0.011);
    p.clock.advance(1000);
    EXPECT_EQ(finished.count(), 0);

    p.player.setCurrentTime(5.0); // clamped to the end; playing from the end starts over
    EXPECT_DOUBLE_EQ(p.player.currentTime(), 1.0);
    ASSERT_TRUE(p.player.play());
    p.clock.advance(100);
    EXPECT_NEAR(p.player.currentTime(), 0.1, 0.011);
}

// Catches meters that read the wrong channel, the wrong scale, or report sound while stopped.
TEST(AudioPlayer, MetersPerChannelInDecibels)
{
    ClockPlayer p;
    p.player.setBuffer(toneLeftSilenceRight());
    p.player.updateMeters();
    EXPECT_EQ(p.player.peakPower(0), AudioPlayer::silenceDb);

    ASSERT_TRUE(p.player.play());
    p.clock.advance(200);
    p.player.updateMeters();
    EXPECT_NEAR(p.player.peakPower(0), 20 * std::log10(0.5), 0.1);    // -6.02 dB
    EXPECT_NEAR(p.player.averagePower(0), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.2); // RMS, -9.03 dB
    EXPECT_EQ(p.player.peakPower(1), AudioPlayer::silenceDb);
    EXPECT_EQ(p.player.averagePower(1), AudioPlayer::silenceDb);
    EXPECT_EQ(p.player.peakPower(2), AudioPlayer::silenceDb);
}

// Catches a player that claims to play when its output would not start, or with nothing loaded.
TEST(AudioPlayer, ReportsWhenItWouldNotStart)
{
    AudioPlayer player([] { return std::make_unique<FailingAudioOutput>(); });
    EXPECT_FALSE(player.play()); // nothing loaded
    player.setBuffer(toneLeftSilenceRight());
    EXPECT_FALSE(player.play());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), 0.0);
}

// Catches files that load with the wrong length, and junk that loads as sound.
TEST(AudioPlayer, LoadsFilesAndRefusesJunk)
{
    QTemporaryDir dir;
    ClockPlayer p;
    p.player.load(AudioFixtures::tone(dir.path(), 22050, 1, 11025));
    EXPECT_NEAR(p.player.duration(), 0.5, 1e-6);
    EXPECT_EQ(p.player.numberOfChannels(), 1);

    const QString junk = dir.filePath("junk.mp3");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_THROW(p.player.load(junk), AudioFileError);
}

// Catches a loop count that is ignored, a position that runs past the end while looping, and a
// change of the count while playing that does not take effect.
TEST(AudioPlayer, LoopsByTheCount)
{
    ClockPlayer p;
    p.player.setBuffer(toneLeftSilenceRight());
    QSignalSpy finished(&p.player, &AudioPlayer::finished);
    p.player.setNumberOfLoops(1);
    p.player.setCurrentTime(0.5);
    ASSERT_TRUE(p.player.play());
    p.clock.advance(800); // 0.5 s to the end, then 0.3 s into the second pass
    EXPECT_TRUE(p.player.isPlaying());
    EXPECT_NEAR(p.player.currentTime(), 0.3, 0.011);
    p.clock.advance(800);
    EXPECT_EQ(finished.count(), 1);

    p.player.setNumberOfLoops(-1);
    ASSERT_TRUE(p.player.play());
    p.clock.advance(3250);
    EXPECT_TRUE(p.player.isPlaying());
    EXPECT_NEAR(p.player.currentTime(), 0.25, 0.011);
    p.player.setNumberOfLoops(0);
    p.clock.advance(800);
    EXPECT_EQ(finished.count(), 2);
}

// Catches a background load that blocks, forgets a play() or a position asked for meanwhile, or
// reports a broken file as loaded.
TEST(AudioPlayer, LoadsInTheBackgroundAndKeepsWhatWasAsked)
{
    QTemporaryDir dir;
    const QString path = AudioFixtures::tone(dir.path(), rate, 2, rate * 2);
    ClockPlayer p;
    QSignalSpy loaded(&p.player, &AudioPlayer::loaded);
    p.player.loadInBackground(path);
    p.player.setCurrentTime(1.5);
    EXPECT_TRUE(p.player.play());
    EXPECT_TRUE(p.player.isPlaying());
    // A tiny file may be decoded before the player awaits it.
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));
    EXPECT_TRUE(p.player.isPlaying());
    EXPECT_NEAR(p.player.currentTime(), 1.5, 0.001);
    p.clock.advance(200);
    EXPECT_NEAR(p.player.currentTime(), 1.7, 0.011);

    QSignalSpy failed(&p.player, &AudioPlayer::loadFailed);
    p.player.loadInBackground(dir.filePath(QStringLiteral("missing.wav")));
    EXPECT_FALSE(p.player.isPlaying());
    p.player.play();
    ASSERT_TRUE(failed.count() > 0 || failed.wait(10000));
    EXPECT_FALSE(p.player.isPlaying());
    EXPECT_FALSE(p.player.isLoaded());
    EXPECT_FALSE(p.player.loadError().isEmpty());
}

// A sound of the given channels and length whose samples' address is kept in `at` as it is made.
AudioBuffer madeAt(std::atomic<const float*>& at, int channels, qint64 frames)
{
    AudioBuffer buffer(channels, rate, frames);
    buffer.setFrameLength(frames);
    at = buffer.channel(0);
    return buffer;
}

// Lets the work that the pool has ended reach the player: after this, every background load has
// been taken or dropped.
void finishBackgroundWork()
{
    ASSERT_TRUE(Async::pool()->waitForDone(60000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Catches a sound copied on its way from the background job to the player (a long sound's copy
// holds the window, and a quit, for seconds): the samples the job made are the very ones the
// player plays, as are those of a file decoded in the background.
TEST(AudioPlayer, TakesTheSoundFromTheBackgroundWithoutCopyingIt)
{
    ClockPlayer p;
    QSignalSpy loaded(&p.player, &AudioPlayer::loaded);
    std::atomic<const float*> made = nullptr;
    p.player.loadInBackground([&made] { return madeAt(made, 2, rate); });
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));
    ASSERT_NE(made.load(), nullptr);
    EXPECT_EQ(p.player.buffer().channel(0), made.load());
    EXPECT_EQ(p.player.numberOfChannels(), 2);
    EXPECT_DOUBLE_EQ(p.player.duration(), 1.0);
}

// Catches a load overtaken by a newer one that still lands when it ends last (the first sound
// plays, loaded() comes twice, a play() asked for the first carries over), and a player gone while
// it decodes that is still reached.
TEST(AudioPlayer, ANewerLoadWhileTheFirstDecodesEndsWithTheNewerSound)
{
    {
        ClockPlayer p;
        QSignalSpy loaded(&p.player, &AudioPlayer::loaded);
        QSignalSpy failed(&p.player, &AudioPlayer::loadFailed);
        QSemaphore firstMayEnd;
        std::atomic<const float*> first = nullptr;
        std::atomic<const float*> newer = nullptr;
        // A failed step below leaves no job waiting on what goes with this scope.
        const auto ending = qScopeGuard([&firstMayEnd] {
            firstMayEnd.release();
            Async::pool()->waitForDone();
        });
        p.player.loadInBackground([&] {
            firstMayEnd.acquire();
            return madeAt(first, 2, rate);
        });
        p.player.play();
        p.player.loadInBackground([&newer] { return madeAt(newer, 1, rate / 2); });
        ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));
        firstMayEnd.release();
        finishBackgroundWork();
        ASSERT_NE(first.load(), nullptr) << "the first load never ran";
        EXPECT_EQ(loaded.count(), 1);
        EXPECT_EQ(failed.count(), 0);
        EXPECT_FALSE(p.player.isLoading());
        EXPECT_FALSE(p.player.isPlaying());
        EXPECT_EQ(p.player.buffer().channel(0), newer.load());
        EXPECT_EQ(p.player.numberOfChannels(), 1);
    }

    QSemaphore mayEnd;
    auto gone = std::make_unique<AudioPlayer>([] { return std::unique_ptr<AudioOutput>(); });
    gone->loadInBackground([&mayEnd] {
        mayEnd.acquire();
        return AudioBuffer(2, rate, rate);
    });
    gone.reset();
    mayEnd.release();
    finishBackgroundWork();
}

} // namespace
