/*
 * Checks the tracker's zoom arithmetic directly, then its event handling in a real shown window.
 * The event tests build a fresh window holding a tracker partly covered by a button, and send
 * input to the native window, so that Qt itself chooses the receiving widget. What the tracker's
 * callbacks report lands in two vectors, which the tests compare with positions measured from the
 * tracker's own left edge.
 */
#include "Views/SkimTracker.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Catches factors that differ from the wheel, trackpad and pinch rules.
TEST(SkimTrackerMaths, ZoomFactors)
{
    // One wheel notch multiplies by exp(0.08), one trackpad pixel by exp(0.01): 10 pixels give
    // exp(0.1) = 1.1052.
    EXPECT_NEAR(SkimTracker::scrollFactor(1, false), 1.0833, 1e-4);
    EXPECT_NEAR(SkimTracker::scrollFactor(-1, false), 0.9231, 1e-4);
    EXPECT_NEAR(SkimTracker::scrollFactor(10, true), 1.1052, 1e-4);
    EXPECT_DOUBLE_EQ(SkimTracker::pinchFactor(0.05), 1.05);
    EXPECT_DOUBLE_EQ(SkimTracker::pinchFactor(-0.05), 0.95);
}

struct TrackedWindow {
    QWidget window;
    QPushButton* button = new QPushButton(QStringLiteral("Region"), &window);
    SkimTracker* tracker = new SkimTracker(&window);
    std::vector<std::optional<qreal>> moves;
    std::vector<std::pair<qreal, qreal>> zooms;

    TrackedWindow()
    {
        window.resize(400, 200);
        tracker->setGeometry(50, 0, 300, 100);
        button->setGeometry(100, 20, 100, 40); // lies over the tracker
        // The tracker was created after the button and so starts above it; raising puts the button
        // on top, which the hover and click checks depend on.
        button->raise();
        // Both callbacks hold this object's address, so it must stay where it was built.
        tracker->setOnMove([this](std::optional<qreal> x) { moves.push_back(x); });
        tracker->setOnZoom([this](qreal f, qreal x) { zooms.emplace_back(f, x); });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The point is in window coordinates; an angle of 120 is one notch.
    bool wheel(QPoint at, QPoint angle, QPoint pixel, Qt::KeyboardModifiers modifiers)
    {
        QWheelEvent event(at, window.mapToGlobal(at), pixel, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        return QCoreApplication::sendEvent(window.windowHandle(), &event) && event.isAccepted();
    }
};

// Catches moves over a widget on top not reported, a leave reported twice, and a click taken away
// from the widget above.
TEST(SkimTrackerEvents, ReportsMovesAndLetsClicksThrough)
{
    TrackedWindow s;
    QTest::mouseMove(s.window.windowHandle(), QPoint(150, 40)); // over the button
    QTest::mouseMove(s.window.windowHandle(), QPoint(60, 90));
    QTest::mouseMove(s.window.windowHandle(), QPoint(60, 150)); // outside
    QTest::mouseMove(s.window.windowHandle(), QPoint(70, 160));
    // Three reports for four moves: the last goes from one outside point to another and adds
    // nothing.
    ASSERT_EQ(s.moves.size(), 3u);
    // Window x 150 less the tracker's left edge at 50.
    EXPECT_EQ(s.moves[0], 100.0);
    EXPECT_EQ(s.moves[1], 10.0);
    EXPECT_EQ(s.moves[2], std::nullopt);

    QSignalSpy clicked(s.button, &QPushButton::clicked);
    QTest::mouseClick(s.window.windowHandle(), Qt::LeftButton, {}, QPoint(150, 40));
    EXPECT_EQ(clicked.count(), 1);

    // Hidden while the pointer is inside: told once that it left.
    QTest::mouseMove(s.window.windowHandle(), QPoint(60, 50));
    // Drops the report of the move just made, so that only the one caused by hiding is counted.
    s.moves.clear();
    s.tracker->hide();
    ASSERT_EQ(s.moves.size(), 1u);
    EXPECT_EQ(s.moves[0], std::nullopt);
}

// Catches plain scrolling swallowed, zoom scrolling passed on, and zooms outside the area.
TEST(SkimTrackerEvents, ZoomsOnlyWithTheModifierInside)
{
    TrackedWindow s;
    s.wheel(QPoint(150, 50), QPoint(0, 120), QPoint(), Qt::NoModifier);
    EXPECT_TRUE(s.zooms.empty());
    s.wheel(QPoint(150, 50), QPoint(0, 120), QPoint(), Qt::ControlModifier);
    s.wheel(QPoint(150, 50), QPoint(-120, 0), QPoint(), Qt::AltModifier); // sideways under Alt
    // The pixels win over the angle here: 10 pixels give exp(0.1), where a quarter notch would
    // give exp(0.02).
    s.wheel(QPoint(150, 50), QPoint(0, 30), QPoint(0, 10), Qt::ControlModifier);
    s.wheel(QPoint(150, 150), QPoint(0, 120), QPoint(), Qt::ControlModifier); // outside
    ASSERT_EQ(s.zooms.size(), 3u);
    EXPECT_NEAR(s.zooms[0].first, std::exp(0.08), 1e-9);
    EXPECT_EQ(s.zooms[0].second, 100.0);
    EXPECT_NEAR(s.zooms[1].first, std::exp(-0.08), 1e-9);
    EXPECT_NEAR(s.zooms[2].first, std::exp(0.1), 1e-9);

    // A pinch needs no modifier key.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(150, 50),
                              QPointF(150, 50), s.window.mapToGlobal(QPointF(150, 50)), 0.05, QPointF());
    QCoreApplication::sendEvent(s.window.windowHandle(), &pinch);
    ASSERT_EQ(s.zooms.size(), 4u);
    EXPECT_DOUBLE_EQ(s.zooms[3].first, 1.05);
}

} // namespace
