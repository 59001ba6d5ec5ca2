#include "EditorFakes.h"
#include "support/CaseNames.h"

namespace {

struct StartCase {
    const char* what;
    std::optional<double> cursor;
    double expectFrom;
};

class PlayStart : public EditorModelTest, public ::testing::WithParamInterface<StartCase> {};

// Catches playback that ignores the cursor, or uses one outside the selection or at its very end.
TEST_P(PlayStart, FromTheCursorInsideTheSelection)
{
    const StartCase& c = GetParam();
    openWithoutAnalysis(12);
    editor->setStart(2);
    editor->setEnd(6);
    if (c.cursor)
        editor->seek(*c.cursor);
    editor->play();
    ASSERT_TRUE(editor->isPlaying()) << c.what;
    EXPECT_NEAR(editor->player()->currentTime(), c.expectFrom, 1e-3) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayStart,
    ::testing::Values(StartCase{"no cursor", std::nullopt, 2}, StartCase{"inside", 3.0, 3},
                      StartCase{"at start", 2.0, 2}, StartCase{"0.01 s before the end", 5.99, 2},
                      StartCase{"before the selection", 1.0, 2}),
    CaseNames::of(&StartCase::what));

// Catches playing a selection that is too short, and a stop that loses the cursor.
TEST_F(EditorModelTest, TooShortSelectionDoesNotPlay)
{
    openWithoutAnalysis(12);
    editor->setStart(2);
    editor->setEnd(2.01);
    editor->play();
    EXPECT_FALSE(editor->isPlaying());
    editor->setEnd(4);
    editor->seek(3);
    editor->play();
    EXPECT_TRUE(editor->isPlaying());
    editor->stop();
    EXPECT_FALSE(editor->isPlaying());
    EXPECT_FALSE(editor->playhead());
    EXPECT_EQ(editor->cursor(), 3.0);
}

// Catches a playhead that does not follow the file, a loop that does not wrap to the start, and a
// playback that runs past the end without looping.
TEST_F(EditorModelTest, FilePlaybackLoopsOrStopsAtTheEnd)
{
    openWithoutAnalysis(12);
    editor->setStart(2);
    editor->setEnd(2.5);
    editor->setLoop(true);
    editor->play();
    clock.advance(200);
    ASSERT_TRUE(editor->playhead());
    EXPECT_NEAR(*editor->playhead(), 2.2, 0.03);
    clock.advance(400); // past the end once: back to the start
    EXPECT_TRUE(editor->isPlaying());
    ASSERT_TRUE(editor->playhead());
    EXPECT_LT(*editor->playhead(), 2.2);

    editor->setLoop(false);
    clock.advance(600);
    EXPECT_FALSE(editor->isPlaying());
    EXPECT_FALSE(editor->playhead());
}

// Catches a seek while playing that keeps playing from the old place.
TEST_F(EditorModelTest, SeekWhilePlayingRestartsThere)
{
    openWithoutAnalysis(12);
    editor->setStart(2);
    editor->setEnd(6);
    editor->play();
    clock.advance(100);
    editor->seek(4);
    EXPECT_TRUE(editor->isPlaying());
    EXPECT_NEAR(editor->player()->currentTime(), 4.0, 1e-3);
    editor->seek(8); // outside the selection: from its start
    EXPECT_NEAR(editor->player()->currentTime(), 2.0, 1e-3);
}

struct EffectStart {
    const char* what;
    EffectSettings fx;
    double renderedSeconds;
    double expectPosition;
};

class EffectPlayStart : public EditorModelTest, public ::testing::WithParamInterface<EffectStart> {};

EffectSettings speed(double value, bool reverse = false)
{
    EffectSettings fx;
    fx.speed = value;
    fx.reverse = reverse;
    return fx;
}

// Catches the rendered sound starting at the wrong place for a cursor 2 s into the selection: the
// speed divides the offset (0.25 at the slowest), the end caps it, reverse starts at the beginning.
TEST_P(EffectPlayStart, PlacesTheRenderedSoundAtTheCursor)
{
    const EffectStart& c = GetParam();
    openWithoutAnalysis(12);
    fakes->render = [seconds = c.renderedSeconds](double, double, const EffectSettings&) {
        return silentBuffer(seconds);
    };
    editor->setStart(2);
    editor->setEnd(6);
    editor->seek(4);
    editor->setEffects(c.fx);
    editor->play();
    EXPECT_TRUE(editor->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return editor->effectPlayer() != nullptr; }, 60000)) << c.what;
    EXPECT_NEAR(editor->effectPlayer()->currentTime(), c.expectPosition, 1e-3) << c.what;
    EXPECT_EQ(editor->effectPlayer()->numberOfLoops(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, EffectPlayStart,
    ::testing::Values(EffectStart{"speed 2", speed(2), 2, 1.0}, EffectStart{"speed 0.5", speed(0.5), 8, 4.0},
                      EffectStart{"speed 0.1, capped", speed(0.1), 5, 4.99},
                      EffectStart{"reverse", speed(2, true), 2, 0.0}),
    CaseNames::of(&EffectStart::what));

// Catches a failed render reported as playing, without the sentence.
TEST_F(EditorModelTest, FailedEffectPlaybackSaysSo)
{
    openWithoutAnalysis(12);
    editor->setEffects(speed(1.5));
    editor->play(); // the failing render may already have ended here
    ASSERT_TRUE(waitUntil([&] { return !editor->isPlaying(); }, 60000));
    EXPECT_EQ(editor->loadError(), QStringLiteral("Couldn't play this with the effects."));
    EXPECT_EQ(editor->effectPlayer(), nullptr);
}

// Catches a stopped render that still starts playing when it ends.
TEST_F(EditorModelTest, StopDropsTheRunningRender)
{
    openWithoutAnalysis(12);
    fakes->render = [](double, double, const EffectSettings&) { return silentBuffer(3); };
    fakes->close(QStringLiteral("render"));
    editor->setEffects(speed(1.5));
    editor->play();
    ASSERT_TRUE(waitUntil([&] { return fakes->renders == 1; }, 60000));
    editor->stop();
    fakes->open(QStringLiteral("render"));
    Async::pool()->waitForDone();
    QTest::qWait(20);
    EXPECT_FALSE(editor->isPlaying());
    EXPECT_EQ(editor->effectPlayer(), nullptr);
    EXPECT_NE(editor->loadError(), EditorModel::effectsFailedMessage());
}

// Catches effect playback that shows the stop symbol with nothing sounding and no sign of work
// while the render has not reached the start, and a busy state that outlives a stop.
TEST_F(EditorModelTest, StartingLastsUntilTheRenderReachesTheStart)
{
    openWithoutAnalysis(12);
    fakes->render = [](double, double, const EffectSettings&) { return silentBuffer(3); };
    int told = 0;
    QObject::connect(editor.get(), &EditorModel::isStartingChanged, [&] { ++told; });
    fakes->close(QStringLiteral("render"));
    editor->setEffects(speed(1.5));
    editor->play();
    EXPECT_TRUE(editor->isPlaying());
    EXPECT_TRUE(editor->isStarting());
    fakes->open(QStringLiteral("render"));
    ASSERT_TRUE(waitUntil([&] { return editor->effectPlayer() != nullptr; }, 60000));
    EXPECT_FALSE(editor->isStarting());
    EXPECT_EQ(told, 2);

    editor->stop();
    fakes->close(QStringLiteral("render"));
    editor->play();
    EXPECT_TRUE(editor->isStarting());
    editor->stop();
    EXPECT_FALSE(editor->isStarting());
    fakes->open(QStringLiteral("render"));
    Async::pool()->waitForDone();
    QTest::qWait(20);
    EXPECT_FALSE(editor->isStarting());
    EXPECT_FALSE(editor->isPlaying());
}

// Catches effect playback that waits for the whole render, and a stop during the render after which
// the rest of the render still plays or reports a failure.
TEST_F(EditorModelTest, EffectPlaybackStartsOnTheFirstBlocksAndStopEndsTheRender)
{
    openWithoutAnalysis(12);
    fakes->render = [](double, double, const EffectSettings&) { return silentBuffer(3); };
    fakes->close(QStringLiteral("render-rest"));
    editor->setEffects(speed(1.5));
    editor->play();
    ASSERT_TRUE(waitUntil([&] { return editor->effectPlayer() != nullptr; }, 60000));
    AudioPlayer* player = editor->effectPlayer();
    EXPECT_TRUE(player->isGrowing());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->duration(), 0.256, 1e-9); // the first block only
    clock.advance(500); // past the first block: held there, still playing
    EXPECT_TRUE(editor->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0.256, 0.011);

    editor->stop();
    EXPECT_FALSE(editor->isPlaying());
    EXPECT_EQ(editor->effectPlayer(), nullptr);
    fakes->open(QStringLiteral("render-rest"));
    Async::pool()->waitForDone();
    QTest::qWait(20);
    clock.advance(500);
    EXPECT_FALSE(editor->isPlaying());
    EXPECT_EQ(editor->effectPlayer(), nullptr);
    EXPECT_FALSE(editor->playhead());
    EXPECT_NE(editor->loadError(), EditorModel::effectsFailedMessage());
}

// Catches an effect change that keeps stale audio playing, and an equal write that stops it.
TEST_F(EditorModelTest, ChangedEffectsStopPlayback)
{
    openWithoutAnalysis(12);
    fakes->render = [](double start, double end, const EffectSettings& fx) {
        return silentBuffer((end - start) / fx.speed);
    };
    editor->setEffects(speed(2));
    editor->play();
    ASSERT_TRUE(waitUntil([&] { return editor->effectPlayer() != nullptr; }, 60000));
    editor->setEffects(speed(2));
    EXPECT_TRUE(editor->isPlaying());
    editor->setEffects(speed(3));
    EXPECT_FALSE(editor->isPlaying());
    EXPECT_EQ(editor->effectPlayer(), nullptr);
}

// Catches a reversed playhead that runs at one second per second whatever the speed, and a
// playhead past the end.
TEST_F(EditorModelTest, ReversedPlayheadFollowsTheSpeed)
{
    openWithoutAnalysis(12);
    fakes->render = [](double start, double end, const EffectSettings& fx) {
        return silentBuffer((end - start) / fx.speed);
    };
    editor->setStart(2);
    editor->setEnd(6);
    editor->setEffects(speed(2, true));
    editor->play();
    ASSERT_TRUE(waitUntil([&] { return editor->effectPlayer() != nullptr; }, 60000));
    // The render runs on the pool in real time while the clock here is driven by hand: the times
    // below count on the whole sound being there.
    ASSERT_TRUE(waitUntil([&] { return !editor->effectPlayer()->isGrowing(); }, 60000));
    clock.advance(500);
    ASSERT_TRUE(editor->playhead());
    EXPECT_NEAR(*editor->playhead(), 3.0, 0.05);
    clock.advance(1400);
    ASSERT_TRUE(editor->playhead());
    EXPECT_LE(*editor->playhead(), 6.0);
    clock.advance(200);
    EXPECT_FALSE(editor->isPlaying());
}

// Catches the loop toggle not reaching the effect player: looped it plays on past its end; turned
// off, it ends and the next tick stops.
TEST_F(EditorModelTest, LoopToggleReachesTheEffectPlayer)
{
    openWithoutAnalysis(12);
    fakes->render = [](double, double, const EffectSettings&) { return silentBuffer(1); };
    editor->setLoop(true);
    editor->setEffects(speed(2));
    editor->play();
    ASSERT_TRUE(waitUntil([&] { return editor->effectPlayer() != nullptr; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return !editor->effectPlayer()->isGrowing(); }, 60000));
    EXPECT_EQ(editor->effectPlayer()->numberOfLoops(), -1);
    clock.advance(2500);
    EXPECT_TRUE(editor->isPlaying());
    EXPECT_NEAR(editor->effectPlayer()->currentTime(), 0.5, 0.03);
    editor->setLoop(false);
    EXPECT_EQ(editor->effectPlayer()->numberOfLoops(), 0);
    clock.advance(600);
    EXPECT_FALSE(editor->isPlaying());
    EXPECT_FALSE(editor->playhead());
}

} // namespace
