#include "Core/Studio/StudioModel.h"
#include "Platform/Clock.h"
#include "StudioTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using StudioTest::clip;
using StudioTest::place;

namespace {

StudioModel::Options manual(ManualClock& clock)
{
    StudioModel::Options options;
    options.clock = &clock;
    return options;
}

} // namespace

// Catches a wrong starting value of any field the screens read.
TEST(StudioModel, StartsEmptyWithItsDefaults)
{
    StudioModel m;
    EXPECT_TRUE(m.tracks().isEmpty());
    EXPECT_EQ(m.duration(), 0);
    EXPECT_TRUE(m.isEmpty());
    EXPECT_TRUE(m.selection().isEmpty());
    EXPECT_FALSE(m.focusClip());
    EXPECT_EQ(m.zoom(), 110);
    EXPECT_EQ(m.masterVolume(), 1);
    EXPECT_TRUE(m.snap());
    EXPECT_TRUE(m.skimming());
    EXPECT_TRUE(m.audioSkimming());
    EXPECT_EQ(m.tool(), StudioModel::Tool::pointer);
    EXPECT_EQ(m.name(), QStringLiteral("My Mix"));
    EXPECT_FALSE(m.isPlaying());
    EXPECT_TRUE(m.error().isEmpty());
}

// Catches a length rule that uses the raw speed below 0.25 or lets a tiny range vanish.
TEST(StudioModel, ClipLengthFollowsSpeedWithItsLimits)
{
    struct Case {
        double start, end, speed, length;
    };
    for (const Case& c : {Case{0, 4, 2, 2}, Case{0, 4, 0.1, 16}, Case{0, 4, 0.25, 16}, Case{1, 1.005, 1, 0.02},
                          Case{0, 3, 1, 3}}) {
        EXPECT_DOUBLE_EQ(clip(0, c.start, c.end, c.speed).length(), c.length) << c.start << "…" << c.end << " ×" << c.speed;
    }
}

// Catches a duration that ignores later tracks, or counts empty tracks.
TEST(StudioModel, DurationIsTheLatestClipEnd)
{
    StudioModel m;
    place(m, 0, clip(1, 0, 2));   // ends at 3
    place(m, 1, clip(5, 0, 2.5)); // ends at 7.5
    m.addTrack();
    EXPECT_DOUBLE_EQ(m.duration(), 7.5);
    EXPECT_FALSE(m.isEmpty());
}

// Catches a selection that keeps deleted ids, and shift-clicks that lose or misplace the primary.
TEST(StudioModel, SelectionExtendsAndShrinks)
{
    StudioModel m;
    const QUuid a = place(m, 0, clip(0, 0, 1));
    const QUuid b = place(m, 0, clip(2, 0, 1));
    const QUuid c = place(m, 1, clip(0, 0, 1));

    m.setSelected(a);
    m.setAlso({b, QUuid::createUuid()});
    EXPECT_EQ(m.selection(), (QSet<QUuid>{a, b}));

    m.select(a, false);
    m.select(b, true);
    EXPECT_EQ(m.selected(), b);
    EXPECT_EQ(m.also(), QSet<QUuid>{a});
    m.select(b, true);
    EXPECT_EQ(m.selected(), a);
    EXPECT_TRUE(m.also().isEmpty());
    m.select(a, true);
    EXPECT_FALSE(m.selected());
    EXPECT_TRUE(m.selection().isEmpty());

    m.select(c, true);
    EXPECT_EQ(m.selected(), c);

    m.selectAll();
    EXPECT_EQ(m.selected(), a);
    EXPECT_EQ(m.also(), (QSet<QUuid>{b, c}));

    StudioModel empty;
    empty.selectAll();
    EXPECT_FALSE(empty.selected());
    EXPECT_TRUE(empty.also().isEmpty());
}

// Catches a focus that includes the clip's end or skips the project's first clip.
TEST(StudioModel, FocusClipFollowsSelectionThenPlayhead)
{
    StudioModel m;
    const QUuid first = place(m, 0, clip(0, 0, 1));
    const QUuid x = place(m, 1, clip(2, 0, 1));
    m.seek(2);
    EXPECT_EQ(m.focusClip()->id, x);
    m.seek(3);
    EXPECT_EQ(m.focusClip()->id, first);
    m.setSelected(x);
    EXPECT_EQ(m.focusClip()->id, x);
}

// Catches an undo stack that grows without bound or drops the newest step.
TEST(StudioModel, HistoryKeepsTheLatestSixtySteps)
{
    StudioModel m;
    for (int i = 0; i < 61; ++i)
        m.addTrack();
    EXPECT_EQ(m.history().size(), 60);
    for (int i = 0; i < 60; ++i)
        m.undo();
    EXPECT_TRUE(m.history().isEmpty());
    EXPECT_EQ(m.tracks().size(), 1); // the first change cannot be undone
    m.undo();
    EXPECT_EQ(m.tracks().size(), 1);
}

// Catches undo that resurrects a selection or misses a change mark.
TEST(StudioModel, UndoRestoresTracksAndDropsAMissingSelection)
{
    StudioModel m;
    const QUuid a = place(m, 0, clip(0, 0, 1));
    m.setSelected(a);
    m.deleteSelected();
    EXPECT_FALSE(m.selected());
    const int before = m.revision();
    m.undo();
    EXPECT_TRUE(m.locate(a));
    EXPECT_FALSE(m.selected());
    EXPECT_GT(m.revision(), before);

    // Undo after adding a clip removes it and clears the selection.
    m.pushHistory();
    const int t = m.trackWithRoom(5, 1);
    auto added = clip(5, 0, 1);
    m.appendClip(t, added);
    m.changed();
    EXPECT_EQ(m.selected(), added.id);
    m.undo();
    EXPECT_FALSE(m.locate(added.id));
    EXPECT_FALSE(m.selected());
}

// Catches track numbering by something other than the count, and colour steps that change nothing.
TEST(StudioModel, TracksAreNamedAndColouredByTheirCount)
{
    StudioModel m;
    m.addTrack();
    m.addTrack();
    m.addTrack();
    m.removeTrack(m.tracks()[0].id);
    m.addTrack();
    EXPECT_EQ(m.tracks()[2].name, QStringLiteral("Track 3"));
    EXPECT_EQ(m.tracks()[2].colorIndex, 2);
    EXPECT_EQ(m.tracks()[1].name, QStringLiteral("Track 3"));

    const qsizetype steps = m.history().size();
    const int revision = m.revision();
    m.setTrackColor(m.tracks()[0].id, m.tracks()[0].colorIndex);
    EXPECT_EQ(m.history().size(), steps);
    const int colour = m.tracks()[0].colorIndex;
    m.setTrackColor(m.tracks()[0].id, 5);
    EXPECT_EQ(m.history().size(), steps + 1);
    EXPECT_EQ(m.revision(), revision); // colour does not alter the mix
    // The step taken keeps the old colour: undo brings it back (the snapshot once shared the write).
    m.undo();
    EXPECT_EQ(m.tracks()[0].colorIndex, colour);
    m.setTrackColor(m.tracks()[0].id, 5);

    for (int i = 0; i < 4; ++i)
        m.addTrack();
    EXPECT_EQ(m.tracks()[6].colorIndex, 6);
}

// Catches room found by touching-end overlap, a selected clip's track ignored, or no new track.
TEST(StudioModel, TrackWithRoomPrefersTheSelectedTrack)
{
    StudioModel m;
    place(m, 0, clip(0, 0, 2));
    const QUuid s = place(m, 1, clip(0, 0, 2));
    EXPECT_EQ(m.trackWithRoom(2, 1), 0); // touching ends do not overlap
    m.setSelected(s);
    EXPECT_EQ(m.trackWithRoom(2, 1), 1);
    EXPECT_EQ(m.trackWithRoom(1, 1), 2);
    EXPECT_EQ(m.tracks().size(), 3);
}

// Catches copies placed without the gap, on another track, or not selected.
TEST(StudioModel, DuplicateSelectsTheCopiesAfterEachClip)
{
    StudioModel m;
    const QUuid upper = place(m, 0, clip(1, 0, 2));
    place(m, 0, clip(3.05, 0, 1));
    const QUuid lower = place(m, 1, clip(0, 0, 1));
    m.setSelected(lower);
    m.setAlso({upper});
    m.duplicateSelected();
    ASSERT_EQ(m.tracks()[0].clips.size(), 3);
    const auto copy = m.tracks()[0].clips[2];
    EXPECT_DOUBLE_EQ(copy.offset, 3.05);
    EXPECT_EQ(m.selected(), copy.id);
    EXPECT_EQ(m.also(), QSet<QUuid>{m.tracks()[1].clips[1].id});
    EXPECT_DOUBLE_EQ(m.tracks()[1].clips[1].offset, 1.05);
}

// Catches a mute toggle that flips clips one by one instead of muting them all first.
TEST(StudioModel, ToggleMuteSelectionMutesAllThenUnmutesAll)
{
    StudioModel m;
    auto muted = clip(0, 0, 1);
    muted.muted = true;
    const QUuid a = place(m, 0, muted);
    const QUuid b = place(m, 0, clip(2, 0, 1));
    m.setSelected(a);
    m.setAlso({b});
    m.toggleMuteSelection();
    EXPECT_TRUE(m.clip(a)->muted && m.clip(b)->muted);
    m.toggleMuteSelection();
    EXPECT_FALSE(m.clip(a)->muted || m.clip(b)->muted);
}

// Catches cuts that misplace the source point at speed, with reverse, or keep the inner fades.
TEST(StudioModel, CutSplitsSourceRangeAndFades)
{
    struct Case {
        bool reverse;
        double leftStart, leftEnd, rightStart, rightEnd;
    };
    for (const Case& c : {Case{false, 2, 4, 4, 6}, Case{true, 4, 6, 2, 4}}) {
        StudioModel m;
        auto source = clip(10, 2, 6, 2);
        source.fx.reverse = c.reverse;
        source.fx.fadeIn = 0.5;
        source.fx.fadeOut = 0.5;
        const QUuid id = place(m, 0, source);
        m.split(id, 11);
        ASSERT_EQ(m.tracks()[0].clips.size(), 2);
        const auto left = m.tracks()[0].clips[0];
        const auto right = m.tracks()[0].clips[1];
        EXPECT_EQ(left.id, id);
        EXPECT_DOUBLE_EQ(left.srcStart, c.leftStart);
        EXPECT_DOUBLE_EQ(left.srcEnd, c.leftEnd);
        EXPECT_DOUBLE_EQ(right.srcStart, c.rightStart);
        EXPECT_DOUBLE_EQ(right.srcEnd, c.rightEnd);
        EXPECT_DOUBLE_EQ(left.offset, 10);
        EXPECT_DOUBLE_EQ(right.offset, 11);
        EXPECT_EQ(left.fx.fadeIn, 0.5);
        EXPECT_EQ(left.fx.fadeOut, 0);
        EXPECT_EQ(right.fx.fadeIn, 0);
        EXPECT_EQ(right.fx.fadeOut, 0.5);
        EXPECT_EQ(m.selected(), right.id);
    }
}

// Catches cuts that leave a sliver at an edge (which no render can read) or that record a step
// when nothing was cut.
TEST(StudioModel, CutsAtOrNearAnEdgeAreRefused)
{
    for (double t : {5.0, 5.0005, 5.0009, 7.0, 6.9995, 6.9991, 4.0}) {
        StudioModel m;
        const QUuid id = place(m, 0, clip(5, 0, 2));
        const qsizetype steps = m.history().size();
        const int revision = m.revision();
        m.split(id, t);
        EXPECT_EQ(m.tracks()[0].clips.size(), 1) << t;
        EXPECT_EQ(m.history().size(), steps) << t;
        EXPECT_EQ(m.revision(), revision) << t;
        EXPECT_EQ(m.selected(), id) << t;
        EXPECT_DOUBLE_EQ(m.playhead(), t);
    }
    // Drawn 0.02 s long, but the 5 ms of source end at 5.005: a cut at 5.01 is past the audio.
    StudioModel m;
    const QUuid tiny = place(m, 0, clip(5, 0, 0.005));
    m.split(tiny, 5.01);
    EXPECT_EQ(m.tracks()[0].clips.size(), 1);
    m.split(tiny, 5.0025);
    EXPECT_EQ(m.tracks()[0].clips.size(), 2);

    // Just over a millisecond from each edge still cuts.
    for (double t : {5.0012, 6.9988}) {
        StudioModel near;
        const QUuid id = place(near, 0, clip(5, 0, 2));
        near.split(id, t);
        EXPECT_EQ(near.tracks()[0].clips.size(), 2) << t;
    }
}

// Catches the split command cutting the wrong clip, all clips, or moving the playhead when it
// must not.
TEST(StudioModel, SplitCommandVariants)
{
    {
        // Skimmer hidden, nothing selected, two clips under the playhead: only the upper one.
        StudioModel m;
        const QUuid upper = place(m, 0, clip(0, 0, 4));
        place(m, 1, clip(0, 0, 4));
        m.seek(2);
        m.splitAtSkimmer(std::nullopt);
        EXPECT_EQ(m.tracks()[0].clips.size(), 2);
        EXPECT_EQ(m.tracks()[1].clips.size(), 1);
        EXPECT_EQ(m.tracks()[0].clips[0].id, upper);
    }
    {
        // Three selected, two under the skimmer: both cut there in one step; the playhead stays.
        StudioModel m;
        const QUuid a = place(m, 0, clip(0, 0, 4));
        const QUuid b = place(m, 1, clip(1, 0, 4));
        const QUuid c = place(m, 2, clip(8, 0, 1));
        m.setSelected(a);
        m.setAlso({b, c});
        m.skim(3);
        const qsizetype steps = m.history().size();
        m.splitAtSkimmer(std::nullopt);
        EXPECT_EQ(m.history().size(), steps + 1);
        EXPECT_EQ(m.playhead(), 0);
        EXPECT_EQ(m.selection(), (QSet<QUuid>{m.tracks()[0].clips[1].id, m.tracks()[1].clips[1].id}));
        EXPECT_EQ(m.selected(), m.tracks()[0].clips[1].id);
    }
    {
        // One selected, the skimmer over another clip passed as preferred: that one is cut.
        StudioModel m;
        const QUuid selected = place(m, 0, clip(0, 0, 4));
        const QUuid other = place(m, 1, clip(0, 0, 4));
        m.setSelected(selected);
        m.skim(1.5);
        m.splitAtSkimmer(other);
        EXPECT_EQ(m.tracks()[0].clips.size(), 1);
        ASSERT_EQ(m.tracks()[1].clips.size(), 2);
        EXPECT_EQ(m.selected(), m.tracks()[1].clips[1].id);
        EXPECT_TRUE(m.also().isEmpty());
        EXPECT_DOUBLE_EQ(m.playhead(), 1.5);
    }
}

// Catches effect edits that record a step per change, or one interval per clip.
TEST(StudioModel, EffectEditsRecordAtMostOneStepPerSecond)
{
    ManualClock clock;
    StudioModel m(manual(clock));
    const QUuid a = place(m, 0, clip(0, 0, 1));
    const QUuid b = place(m, 1, clip(0, 0, 1));
    clock.advance(5000);
    m.setSelected(a);
    const qsizetype start = m.history().size();
    QList<qsizetype> stepsAt;
    for (int i = 0; i <= 25; ++i) {
        EffectSettings fx;
        fx.gainDb = -1 - i;
        const qsizetype before = m.history().size();
        m.setFX(fx);
        if (m.history().size() > before)
            stepsAt.append(i);
        clock.advance(100);
    }
    EXPECT_EQ(stepsAt, (QList<qsizetype>{0, 11, 22}));
    EXPECT_EQ(m.history().size(), start + 3);

    // Equal settings change nothing; a second clip within the second shares the step.
    const int revision = m.revision();
    m.setFX(m.clip(a)->fx);
    EXPECT_EQ(m.revision(), revision);
    clock.advance(2000);
    EffectSettings loud;
    loud.gainDb = 3;
    m.setFX(loud);
    m.setSelected(b);
    m.setFX(loud);
    EXPECT_EQ(m.history().size(), start + 4);
    EXPECT_EQ(m.clip(b)->fx, loud);
}

// Catches clamps that let offsets go negative, tiny moves take steps, or ranges invert.
TEST(StudioModel, OffsetAndSourceRangeClamp)
{
    StudioModel m;
    const QUuid id = place(m, 0, clip(3, 2, 6));
    const qsizetype steps = m.history().size();
    m.setOffset(id, -5);
    EXPECT_EQ(m.clip(id)->offset, 0);
    m.setOffset(id, 0.0004);
    m.setOffset(id, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(m.clip(id)->offset, 0);
    EXPECT_EQ(m.history().size(), steps + 1);

    struct Case {
        std::optional<double> start, end;
        double srcStart, srcEnd;
    };
    for (const Case& c : {Case{9, std::nullopt, 5.98, 6}, Case{std::nullopt, 1, 2, 2.02}, Case{std::nullopt, 40, 2, 10},
                          Case{-1, std::nullopt, 0, 6}}) {
        StudioModel r;
        const QUuid rid = place(r, 0, clip(3, 2, 6));
        r.setSourceRange(rid, c.start, c.end);
        EXPECT_NEAR(r.clip(rid)->srcStart, c.srcStart, 1e-12);
        EXPECT_NEAR(r.clip(rid)->srcEnd, c.srcEnd, 1e-12);
        EXPECT_EQ(r.clip(rid)->offset, 3);
    }
    const qsizetype before = m.history().size();
    m.setSourceRange(id, 2, 6);
    EXPECT_EQ(m.history().size(), before);
}

// Catches a master setter without its clamp, or one that skips the change mark for an equal value.
TEST(StudioModel, MasterVolumeClampsAndAlwaysMarksTheMix)
{
    StudioModel m;
    QSignalSpy spy(&m, &StudioModel::masterVolumeChanged);
    m.setMaster(3);
    EXPECT_EQ(m.masterVolume(), 1.5);
    const int revision = m.revision();
    m.setMaster(1.5);
    EXPECT_EQ(m.revision(), revision + 1);
    EXPECT_EQ(spy.count(), 1);
    m.setMaster(-1);
    EXPECT_EQ(m.masterVolume(), 0);
}

// Catches renames that take undo steps or invalidate the mix, and notifications without change.
TEST(StudioModel, RenamesAreNotUndoneAndKeepTheMix)
{
    StudioModel m;
    const QUuid id = place(m, 0, clip(0, 0, 1));
    const qsizetype steps = m.history().size();
    const int revision = m.revision();
    QSignalSpy tracks(&m, &StudioModel::tracksChanged);
    m.rename(id, QStringLiteral("  Door  "));
    m.renameTrack(m.tracks()[0].id, QString());
    EXPECT_EQ(m.clip(id)->name, QStringLiteral("  Door  "));
    EXPECT_EQ(m.tracks()[0].name, QString());
    EXPECT_EQ(tracks.count(), 2);
    m.rename(id, QStringLiteral("  Door  "));
    EXPECT_EQ(tracks.count(), 2);
    EXPECT_EQ(m.history().size(), steps);
    EXPECT_EQ(m.revision(), revision);

    QSignalSpy zoom(&m, &StudioModel::zoomChanged);
    m.setZoom(110);
    m.setTool(StudioModel::Tool::pointer);
    EXPECT_EQ(zoom.count(), 0);
    m.setZoom(200);
    EXPECT_EQ(zoom.count(), 1);
}

// Catches ids that change nothing being treated as edits.
TEST(StudioModel, UnknownIdsChangeNothing)
{
    StudioModel m;
    place(m, 0, clip(0, 0, 1));
    const qsizetype steps = m.history().size();
    const int revision = m.revision();
    const QUuid nobody = QUuid::createUuid();
    m.toggleMute(nobody);
    m.setOffset(nobody, 3);
    m.setSourceRange(nobody, 1, 2);
    m.removeTrack(nobody);
    m.setTrackColor(nobody, 3);
    m.setTrack(nobody, [](StudioModel::Track& t) { t.muted = true; });
    m.beginDrag(nobody);
    m.deleteSelected();
    m.duplicateSelected();
    m.toggleMuteSelection();
    EXPECT_EQ(m.history().size(), steps);
    EXPECT_EQ(m.revision(), revision);
}
