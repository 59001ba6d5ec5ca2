#include "Core/Studio/StudioModel.h"
#include "StudioTestSupport.h"

#include <gtest/gtest.h>

using StudioTest::clip;
using StudioTest::place;

// Catches a move that lets a clip or a group go before 0.
TEST(StudioDrag, MovesStopAtTheProjectStart)
{
    StudioModel m;
    m.setSnap(false);
    const QUuid a = place(m, 0, clip(1, 0, 1));
    m.beginDrag(a);
    m.drag(a, -3, 0);
    EXPECT_EQ(m.clip(a)->offset, 0);
    m.endDrag();

    StudioModel g;
    g.setSnap(false);
    const QUuid early = place(g, 0, clip(0.5, 0, 1));
    const QUuid late = place(g, 1, clip(4, 0, 1));
    g.setSelected(early);
    g.setAlso({late});
    g.beginDrag(late);
    g.drag(late, -3, 0);
    EXPECT_DOUBLE_EQ(g.clip(early)->offset, 0);
    EXPECT_DOUBLE_EQ(g.clip(late)->offset, 3.5);
}

// Catches a snap distance that is not 10 points, a non-strict comparison, and the wrong tie order.
TEST(StudioDrag, SnapsWithinTenPointsToTheFirstOfTheClosest)
{
    struct Case {
        const char* what;
        double zoom;
        double playhead;
        double otherOffset, otherLength; // a clip on another track
        double dx;                       // the grabbed clip starts at 8 and is 1 s long
        std::optional<double> edge;
        bool byEnd;
    };
    const Case cases[] = {
        {"0.09 s from the playhead at zoom 100", 100, 5, 20, 1, -2.91, 5, false},
        {"exactly 10 points away does not snap", 10, 5, 20, 1, -2, std::nullopt, false},
        {"zoom 10 snaps within 1 s", 10, 5, 20, 1, -2.1, 5, false},
        {"tie between 0 and a clip end: 0 wins", 10, 9, 0, 0.5, -7.75, 0, false},
        {"tie between playhead and a clip start: playhead wins", 10, 3, 3.5, 1, -4.75, 3, false},
        {"the end snaps when the start finds nothing", 100, 30, 12, 1, 2.95, 12, true},
    };
    for (const Case& c : cases) {
        StudioModel m;
        m.setZoom(c.zoom);
        m.seek(c.playhead);
        place(m, 1, clip(c.otherOffset, 0, c.otherLength));
        const QUuid id = place(m, 0, clip(8, 0, 1));
        m.beginDrag(id);
        m.drag(id, c.dx, 0);
        EXPECT_EQ(m.snapEdge(), c.edge) << c.what;
        if (c.edge) {
            EXPECT_DOUBLE_EQ(c.byEnd ? m.clip(id)->end() : m.clip(id)->offset, *c.edge) << c.what;
        }
        m.endDrag();
        EXPECT_FALSE(m.snapEdge()) << c.what;
    }
}

// Catches snapping while it is switched off.
TEST(StudioDrag, NothingSnapsWithSnappingOff)
{
    StudioModel m;
    m.setSnap(false);
    const QUuid id = place(m, 0, clip(1, 0, 1));
    m.beginDrag(id);
    m.drag(id, -0.99, 0);
    EXPECT_FALSE(m.snapEdge());
    EXPECT_NEAR(m.clip(id)->offset, 0.01, 1e-12);
}

// Catches groups that lose their shape at the top, a new track added at the wrong step, or a
// group that leaves the tracks.
TEST(StudioDrag, GroupsMoveBetweenTracksAndAddOneBelow)
{
    {
        StudioModel m;
        place(m, 0, clip(0, 0, 1));
        const QUuid a = place(m, 1, clip(0, 0, 1));
        const QUuid b = place(m, 2, clip(0, 0, 1));
        m.setSelected(a);
        m.setAlso({b});
        m.beginDrag(a);
        m.drag(a, 0, -3);
        EXPECT_EQ(m.locate(a)->track, 0);
        EXPECT_EQ(m.locate(b)->track, 1);
    }
    {
        StudioModel m;
        place(m, 0, clip(0, 0, 1));
        const QUuid last = place(m, 1, clip(0, 0, 1));
        m.beginDrag(last);
        m.drag(last, 0, 1);
        EXPECT_EQ(m.tracks().size(), 3);
        EXPECT_EQ(m.locate(last)->track, 2);
        m.endDrag();
        m.undo();
        EXPECT_EQ(m.tracks().size(), 2); // the gesture is one step, its new track included
    }
    {
        StudioModel m;
        const QUuid last = place(m, 0, clip(0, 0, 1));
        m.beginDrag(last);
        m.drag(last, 0, 2);
        EXPECT_EQ(m.tracks().size(), 1);
        EXPECT_EQ(m.locate(last)->track, 0);
    }
}

// Catches a drag that changes the selection set, or moves an unselected grabbed clip with others.
TEST(StudioDrag, DragKeepsTheSelectionAndMakesTheGrabbedPrimary)
{
    StudioModel m;
    m.setSnap(false);
    const QUuid a = place(m, 0, clip(0, 0, 1));
    const QUuid b = place(m, 0, clip(2, 0, 1));
    const QUuid c = place(m, 1, clip(4, 0, 1));
    const QUuid outside = place(m, 1, clip(8, 0, 1));
    m.setSelected(a);
    m.setAlso({b, c});
    m.beginDrag(b);
    m.drag(b, 1, 0);
    EXPECT_EQ(m.selected(), b);
    EXPECT_EQ(m.selection(), (QSet<QUuid>{a, b, c}));
    EXPECT_DOUBLE_EQ(m.clip(a)->offset, 1);
    EXPECT_DOUBLE_EQ(m.clip(c)->offset, 5);
    m.drag(b, 2, 0); // totals since the press, not increments
    EXPECT_DOUBLE_EQ(m.clip(a)->offset, 2);
    m.endDrag();

    m.beginDrag(outside);
    EXPECT_EQ(m.selection(), QSet<QUuid>{outside});
    m.drag(outside, 1, 0);
    EXPECT_DOUBLE_EQ(m.clip(a)->offset, 2);
    EXPECT_DOUBLE_EQ(m.clip(outside)->offset, 9);

    // One undo after a gesture of many calls restores the state before it.
    m.drag(outside, 2, 0);
    m.drag(outside, 3, 0);
    m.endDrag();
    m.undo();
    EXPECT_DOUBLE_EQ(m.clip(outside)->offset, 8);

    // Calls outside a gesture or for another clip do nothing.
    const int revision = m.revision();
    m.drag(outside, 1, 0);
    m.trim(outside, true, 1);
    EXPECT_EQ(m.revision(), revision);
}

// Catches trims that ignore the speed factor or its 0.25 floor, go past the source, or leave a
// negative offset behind a left trim (the audio then plays later than it is drawn).
TEST(StudioDrag, TrimsMoveOneEdgeInSourceSeconds)
{
    struct Case {
        const char* what;
        double offset, srcStart, srcEnd, speed;
        bool fromStart;
        double dx;
        double wantOffset, wantStart, wantEnd;
    };
    const Case cases[] = {
        {"right edge at speed 2 adds twice the time", 1, 2, 4, 2, false, 1, 1, 2, 6},
        {"right edge stops at the file's end", 1, 2, 4, 2, false, 10, 1, 2, 10},
        {"right edge past the start keeps 0.02 s", 1, 2, 4, 2, false, -5, 1, 2, 2.02},
        {"left edge before the source start", 5, 2, 4, 2, true, -3, 4, 0, 4},
        {"left edge past the end keeps 0.02 s", 5, 2, 4, 2, true, 4, 5.99, 3.98, 4},
        {"speed 0.1 trims with the factor 0.25", 1, 2, 4, 0.1, false, 1, 1, 2, 4.25},
        {"left edge never starts before 0", 0.5, 2, 6, 1, true, -2, 0, 1.5, 6},
        {"left edge at speed 0.5", 4, 2, 6, 0.5, true, -2, 2, 1, 6},
    };
    for (const Case& c : cases) {
        StudioModel m;
        m.setSnap(false);
        const QUuid id = place(m, 0, clip(c.offset, c.srcStart, c.srcEnd, c.speed));
        m.beginDrag(id);
        m.trim(id, c.fromStart, c.dx);
        const auto got = *m.clip(id);
        EXPECT_NEAR(got.offset, c.wantOffset, 1e-9) << c.what;
        EXPECT_NEAR(got.srcStart, c.wantStart, 1e-9) << c.what;
        EXPECT_NEAR(got.srcEnd, c.wantEnd, 1e-9) << c.what;
        EXPECT_GE(got.offset, 0) << c.what;
    }
}

// Catches a trimmed edge that snaps to its own clip, or does not snap to another.
TEST(StudioDrag, TrimmedEdgesSnapToOtherClips)
{
    StudioModel m;
    m.setZoom(100);
    place(m, 1, clip(4, 0, 1));
    const QUuid id = place(m, 0, clip(1, 0, 2)); // ends at 3
    m.beginDrag(id);
    m.trim(id, false, 0.95); // end at 3.95, 0.05 from the other clip's start
    EXPECT_EQ(m.snapEdge(), 4.0);
    EXPECT_DOUBLE_EQ(m.clip(id)->end(), 4);
    m.trim(id, false, 0.5);
    EXPECT_FALSE(m.snapEdge());
    m.endDrag();
}
