#include "Views/Editor/WaveGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace WaveGeometry;

namespace {

// Catches a bar count not following the width, peaks not spread over bars when there are fewer
// peaks than bars, and wrong heights for silent and quarter-loud stretches.
TEST(WaveBarsGeometry, OneBarPer4PointsFromTheLoudestPeak)
{
    EXPECT_TRUE(waveBars({}, 400, 150, 0, 400).bars.empty());

    QList<float> peaks(10, 0.0f);
    peaks[3] = 0.25f;
    const Bars bars = waveBars(peaks, 400, 150, -1, -1);
    ASSERT_EQ(bars.bars.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        const QRectF r = bars.bars[size_t(i)].rect;
        EXPECT_EQ(r.x(), 4.0 * i);
        EXPECT_EQ(r.width(), 2.6);
        const double expected = i / 10 == 3 ? (150 - 28) * 0.5 : 3.0;
        EXPECT_DOUBLE_EQ(r.height(), expected) << i;
        EXPECT_DOUBLE_EQ(r.center().y(), 75.0);
    }

    // Many peaks per bar: the loudest wins.
    QList<float> dense(1000, 0.01f);
    dense[999] = 1.0f;
    const Bars few = waveBars(dense, 8, 150, 0, 0);
    ASSERT_EQ(few.bars.size(), 2u);
    EXPECT_DOUBLE_EQ(few.bars[1].rect.height(), 122.0);
}

// Catches selection colouring off by one bar, and a zero-width gradient when x0 = x1.
TEST(WaveBarsGeometry, SelectionColoursBarsBetweenTheEdges)
{
    const QList<float> peaks(10, 0.5f);
    const Bars between = waveBars(peaks, 40, 100, 5, 5);
    for (const Bar& bar : between.bars)
        EXPECT_FALSE(bar.selected);
    const Bars on = waveBars(peaks, 40, 100, 8, 8);
    int selected = 0;
    for (const Bar& bar : on.bars)
        selected += bar.selected;
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(on.bars[2].selected);
    EXPECT_EQ(on.gradientStart, 8.0);
    EXPECT_EQ(on.gradientEnd, 9.0);

    // A part of the width gives the same bars as the whole.
    const QList<float> many(5000, 0.3f);
    const Bars whole = waveBars(many, 1200, 150, 100, 500);
    const Bars part = waveBars(many, 1200, 150, 100, 500, 398, 410);
    ASSERT_FALSE(part.bars.empty());
    for (const Bar& bar : part.bars) {
        const auto i = size_t(bar.rect.x() / 4);
        EXPECT_EQ(bar.rect, whole.bars[i].rect);
    }
    EXPECT_LE(part.bars.size(), 6u);
}

// A capsule 7 pt a character and 12 pt more, 17 pt high.
QSizeF capsule(const QString& label)
{
    return QSizeF(7 * label.size() + 12, 17);
}

// Catches the mark shown outside the width or hidden at its very edge, and a wrong time.
TEST(HoverMarkGeometry, ShownOnlyOverTheWave)
{
    EXPECT_FALSE(hoverMark(std::nullopt, 12.5, 500, 150, capsule, 0, 500));
    EXPECT_FALSE(hoverMark(-0.5, 12.5, 500, 150, capsule, 0, 500));
    EXPECT_TRUE(hoverMark(500.0, 12.5, 500, 150, capsule, 0, 500));
    EXPECT_FALSE(hoverMark(500.5, 12.5, 500, 150, capsule, 0, 500));
    const auto mark = hoverMark(200.0, 12.5, 500, 150, capsule, 0, 500);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->label, QStringLiteral("5.00 s"));
    EXPECT_EQ(mark->line, QRectF(199.5, 5, 1, 140));
    EXPECT_EQ(mark->labelRect, QRectF(206, 6, 54, 17));
}

// Catches a hover label cut by an edge of the wave in sight: over the last 100 pt of a 2 h 1 s
// sound it read "6683.91", "6875", "7", drawn right of the pointer and cut. At both ends of the
// sight (the whole wave, and a zoomed stretch of it), for short and long times, the label lies
// inside the sight at its full width, clear of the line: right of it where it fits, else left.
TEST(HoverMarkGeometry, LabelStaysWholeAtBothEdges)
{
    struct Sight {
        qreal width; // of the whole wave
        qreal left;
        qreal right;
    };
    for (const Sight sight : {Sight{600, 0, 600}, Sight{1500, 0, 1500}, Sight{38400, 19200, 19800}}) {
        const qreal span = sight.right - sight.left;
        for (const double seconds : {0.4, 999.99, 1000.0, 3660.0, 7201.0}) {
            for (const qreal offset : {0.0, 1.0, 5.0, 50.0, 99.0, span - 100, span - 60, span - 20, span - 1, span}) {
                const qreal x = sight.left + offset;
                const auto mark = hoverMark(x, seconds, sight.width, 150, capsule, sight.left, sight.right);
                ASSERT_TRUE(mark);
                SCOPED_TRACE(QStringLiteral("%1 s at %2 of %3 … %4: \"%5\"")
                                 .arg(seconds)
                                 .arg(x)
                                 .arg(sight.left)
                                 .arg(sight.right)
                                 .arg(mark->label)
                                 .toStdString());
                EXPECT_EQ(mark->label, QString::asprintf("%.2f s", seconds * x / sight.width));
                const QRectF& r = mark->labelRect;
                EXPECT_EQ(r.size(), capsule(mark->label));
                EXPECT_GE(r.left(), sight.left);
                EXPECT_LE(r.right(), sight.right);
                const bool fitsRight = x + 6 + r.width() <= sight.right;
                if (fitsRight)
                    EXPECT_EQ(r.left(), x + 6);
                else
                    EXPECT_EQ(r.right(), x - 6);
            }
        }
    }
    // A sight narrower than the label keeps the label's start in it.
    const auto narrow = hoverMark(30.0, 7201, 100, 150, capsule, 0, 40);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->labelRect.left(), 0);
}

// Catches a follower that scrolls while the playhead is in sight, or misses it on either side.
TEST(FollowTimeGeometry, ScrollsOnlyWhenThePlayheadLeavesTheView)
{
    // 1 s is 1 pt here.
    EXPECT_FALSE(followTime(560.0, 1000, 1000, 0, 600));
    EXPECT_EQ(followTime(571.0, 1000, 1000, 0, 600), 481.0);
    EXPECT_EQ(followTime(50.0, 1000, 1000, 400, 600), 0.0);
    EXPECT_FALSE(followTime(std::nullopt, 1000, 1000, 400, 600));
}

// Catches mini bars in the wrong slot or size, and no line for an empty list.
TEST(MiniWaveformGeometry, BarsInTheirSlots)
{
    const MiniShape one = miniWaveform({0.5f}, 100, 20);
    ASSERT_EQ(one.bars.size(), 1u);
    EXPECT_EQ(one.bars[0], QRectF(20, 5, 60, 10));
    EXPECT_FALSE(one.line);
    const MiniShape none = miniWaveform({}, 100, 20);
    EXPECT_TRUE(none.bars.empty());
    ASSERT_TRUE(none.line);
    EXPECT_EQ(*none.line, QRectF(0, 9.5, 100, 1));
    const MiniShape thin = miniWaveform(QList<float>(300, 0.0f), 100, 20);
    EXPECT_EQ(thin.bars[0].width(), 1.0);
    EXPECT_EQ(thin.bars[0].height(), 2.0);
}

// Catches a step that is not the first wide enough, labels in the wrong format, and a missing tick
// at the end of the sound.
TEST(RulerGeometry, StepsAndLabels)
{
    const Ruler five = ruler(700, 5);
    EXPECT_EQ(five.step, 0.5);
    ASSERT_EQ(five.ticks.size(), 11u);
    EXPECT_EQ(five.ticks[1].label, QStringLiteral("0.50"));
    EXPECT_EQ(five.ticks.back().label, QStringLiteral("5.00"));
    EXPECT_DOUBLE_EQ(five.ticks.back().x, 700.0);

    const Ruler minutes = ruler(700, 120);
    EXPECT_EQ(minutes.step, 30);
    QStringList labels;
    for (const auto& tick : minutes.ticks)
        labels << tick.label;
    EXPECT_EQ(labels, (QStringList{"0:00", "0:30", "1:00", "1:30", "2:00"}));

    const Ruler empty = ruler(700, 0);
    ASSERT_EQ(empty.ticks.size(), 1u);
    EXPECT_EQ(empty.ticks[0].label, QStringLiteral("0.00"));

    EXPECT_EQ(ruler(700, 3600).step, 60);
}

// Catches zoom steps past the limits, steps that scroll at a limit, and the selection zoom's
// shortest length and clamps.
TEST(ZoomGeometry, StepsLimitsAndSelection)
{
    double zoom = 1;
    int presses = 0;
    while (auto step = zoomBy(zoom, 1.6, 300, 0, 600)) {
        zoom = step->zoom;
        ++presses;
    }
    EXPECT_EQ(presses, 9);
    EXPECT_EQ(zoom, 64);
    EXPECT_FALSE(zoomBy(64, 1.6, 300, 0, 600));
    EXPECT_FALSE(zoomBy(1, 0.625, 300, 0, 600));
    const auto out = zoomBy(64, 0.625, 300, 0, 600);
    ASSERT_TRUE(out);
    EXPECT_DOUBLE_EQ(out->zoom, 40);

    // The time under the pointer keeps its place on screen.
    const auto around = zoomBy(2, 2, 900, 600, 600);
    ASSERT_TRUE(around);
    EXPECT_DOUBLE_EQ(around->scrollTo, 1800 - 300);

    const ZoomStep tiny = zoomToSelection(5, 5.02, 10, 600);
    EXPECT_EQ(tiny.zoom, 64);
    const ZoomStep whole = zoomToSelection(0, 10, 10, 600);
    EXPECT_EQ(whole.zoom, 1);
    EXPECT_EQ(whole.scrollTo, 0);
    const ZoomStep middle = zoomToSelection(4, 6, 10, 600);
    EXPECT_DOUBLE_EQ(middle.zoom, 4);
    EXPECT_DOUBLE_EQ(middle.scrollTo, 600 * 4 * 0.5 - 300);
}

// Catches a dragged handle that passes the other, leaves the sound, or shortens the selection.
TEST(HandleGeometry, DragClampsAndKeepsTheShortestLength)
{
    EXPECT_DOUBLE_EQ(dragStart(900, 1000, 10, 6, 0.03), 5.97);
    EXPECT_DOUBLE_EQ(dragStart(-50, 1000, 10, 6, 0.03), 0);
    EXPECT_DOUBLE_EQ(dragEnd(-50, 1000, 10, 2, 0.03), 2.03);
    EXPECT_DOUBLE_EQ(dragEnd(5000, 1000, 10, 2, 0.03), 10);
    EXPECT_DOUBLE_EQ(timeSpan(0), 0.001);
}

} // namespace
