// Input through the Studio's window: command keys whatever has the focus, the wheel over the
// inspector, the window being minimised, and the pointer on lanes and region ends.
#include "StudioScreenFixture.h"
#include "Views/Editor/ViewFixtures.h"
#include "Views/Studio/StudioEffectControls.h"
#include "Views/Studio/StudioInspector.h"
#include "Views/Studio/StudioParts.h"
#include "Views/Studio/StudioTimeline.h"
#include "Views/Studio/StudioToolbar.h"
#include "support/Still.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpontaneKeyEvent>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>

namespace {

int clipCount(const StudioModel& m)
{
    int n = 0;
    for (const StudioModel::Track& t : m.tracks())
        n += int(t.clips.size());
    return n;
}

// Whether a right-click at a point of the timeline opens a menu (closed again at once).
bool opensMenu(StudioTimeline* timeline, QPoint at)
{
    bool opened = false;
    QTimer::singleShot(0, [&opened] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened = true;
            popup->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, timeline->mapToGlobal(at));
    QApplication::sendEvent(timeline, &event);
    QApplication::processEvents();
    return opened;
}

// Types text through the window, key by key.
void type(QWindow* window, const char* text)
{
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

} // namespace

// Catches Ctrl+Z, Ctrl+D and Ctrl+= that die once nothing in the screen has the focus (after
// Return in a name field, Escape, a click on the canvas or on a header), and command keys that
// act while a text field is being edited. Keys go through the window, as the platform sends them.
TEST(StudioInput, CommandKeysWorkWhateverHasTheFocus)
{
    Screen s;
    StudioModel& m = s.services.model;
    StudioTimeline* timeline = s.view->timeline();
    QWindow* window = s.view->windowHandle();
    QApplication::setActiveWindow(s.view.get());
    ASSERT_TRUE(waitPastTimers(300)); // the screen drops the focus its fields may take when it opens
    m.setZoom(100);
    QLineEdit* name = s.view->toolbar()->nameField();
    const QPoint emptyLane(int(timeline->widgetX(950)), int(TimelineGeometry::laneTop(0, 112) + 60));
    const QPoint header(60, int(TimelineGeometry::laneTop(1, 112) + 90));
    const std::pair<const char*, std::function<void()>> situations[] = {
        {"Return in the name field", [&] {
             name->setFocus();
             type(window, "x");
             QTest::keyClick(window, Qt::Key_Return);
         }},
        {"Escape", [&] { QTest::keyClick(window, Qt::Key_Escape); }},
        {"a click on the canvas", [&] { QTest::mouseClick(timeline, Qt::LeftButton, {}, emptyLane); }},
        {"a click on a header", [&] { QTest::mouseClick(timeline, Qt::LeftButton, {}, header); }},
    };
    for (const auto& [what, situation] : situations) {
        situation();
        m.setSelected(m.tracks()[0].clips[0].id);
        const int before = clipCount(m);
        QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier);
        EXPECT_EQ(clipCount(m), before + 1) << what;
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(clipCount(m), before) << what;
        const double zoom = m.zoom();
        QTest::keyClick(window, Qt::Key_Equal, Qt::ControlModifier);
        EXPECT_NEAR(m.zoom(), zoom * 1.25, 1e-9) << what;
        QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
        EXPECT_NEAR(m.zoom(), zoom, 1e-9) << what;
    }

    // While a field is edited its own keys win: Ctrl+Z undoes the typing, Ctrl+D duplicates nothing.
    m.setSelected(m.tracks()[0].clips[0].id);
    const int before = clipCount(m);
    const qsizetype steps = m.history().size();
    name->setFocus();
    name->selectAll();
    type(window, "Trailer");
    QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(clipCount(m), before);
    EXPECT_EQ(m.history().size(), steps);
    EXPECT_NE(name->text(), QStringLiteral("Trailer"));
    QTest::keyClick(window, Qt::Key_Escape);
}

// Catches inspector sliders that take the wheel untouched (one notch changed the volume, or the
// speed and with it the region's length, and added undo steps): over a slider not worked since the
// inspector last scrolled, the wheel scrolls the inspector; a slider clicked (the click leaves the
// keys with the Studio) or reached by Tab and worked by keys takes it, as in the editor.
TEST(StudioInput, WheelOverAnUnworkedSliderScrollsTheInspector)
{
    Screen s(true, QSize(1180, 520));
    StudioModel& m = s.services.model;
    QWindow* window = s.view->windowHandle();
    StudioEffectControls* fx = s.view->inspector()->effects();
    const QUuid id = *m.selected();
    const StudioModel::Clip before = *m.clip(id);
    const qsizetype steps = m.history().size();
    const auto areaOf = [&](QSlider* slider) -> QScrollArea* {
        for (QScrollArea* a : s.view->inspector()->findChildren<QScrollArea*>())
            if (a->isAncestorOf(slider))
                return a;
        return nullptr;
    };
    const auto wheelAt = [&](QSlider* slider, int notches) {
        const QPoint at = slider->mapTo(s.view.get(), slider->rect().center());
        QWheelEvent event(at, s.view->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // As the window system sends it: a control takes the wheel only for a gesture it saw start.
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::instance()->notify(window, &event);
    };
    for (const QString& title : {QStringLiteral("Volume"), QStringLiteral("Speed")}) {
        QSlider* slider = fx->slider(title);
        ASSERT_TRUE(slider) << title.toStdString();
        QScrollArea* area = areaOf(slider);
        ASSERT_TRUE(area);
        ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
        area->ensureWidgetVisible(slider);
        QApplication::processEvents();
        const int scrolled = area->verticalScrollBar()->value();
        const int notches = scrolled > 0 ? 1 : -1; // towards the side with room
        wheelAt(slider, notches);
        EXPECT_EQ(*m.clip(id), before) << title.toStdString();
        EXPECT_EQ(m.history().size(), steps) << title.toStdString();
        EXPECT_NE(area->verticalScrollBar()->value(), scrolled) << title.toStdString();
    }
    QSlider* volume = fx->slider(QStringLiteral("Volume"));
    areaOf(volume)->ensureWidgetVisible(volume);
    QApplication::processEvents();
    QApplication::setActiveWindow(s.view.get());
    QTest::mouseClick(volume, Qt::LeftButton, {}, volume->rect().center());
    EXPECT_EQ(QApplication::focusWidget(), s.view.get());
    const double clicked = m.clip(id)->fx.gainDb;
    const int scrolled = areaOf(volume)->verticalScrollBar()->value();
    wheelAt(volume, scrolled > 0 ? 1 : -1);
    EXPECT_NE(m.clip(id)->fx.gainDb, clicked) << "the wheel did not change a clicked slider";
    EXPECT_EQ(areaOf(volume)->verticalScrollBar()->value(), scrolled) << "the inspector scrolled under a clicked slider";
    areaOf(volume)->ensureWidgetVisible(volume);
    QApplication::processEvents();
    volume->setFocus(Qt::TabFocusReason);
    QTest::keyClick(volume, Qt::Key_Left);
    const double keyed = m.clip(id)->fx.gainDb;
    wheelAt(volume, 1);
    EXPECT_NE(m.clip(id)->fx.gainDb, keyed) << "the wheel did not change a slider worked by keys";
}

// Catches an inspector slider just dragged taking the wheel when the inspector's own scrolling
// brings it under the pointer, in flicks with rests longer than a gesture or a trackpad's phased
// flicks: the inspector keeps scrolling and the region keeps its volume.
TEST(StudioInput, ADraggedSliderLetsTheInspectorScrollOverIt)
{
    for (const bool phases : {false, true}) {
        SCOPED_TRACE(phases ? "trackpad flicks" : "wheel flicks");
        Screen s(true, QSize(1180, 520));
        StudioModel& m = s.services.model;
        QApplication::setActiveWindow(s.view.get());
        const QUuid id = *m.selected();
        QSlider* volume = s.view->inspector()->effects()->slider(QStringLiteral("Volume"));
        ASSERT_TRUE(volume);
        QScrollArea* area = nullptr;
        for (QScrollArea* a : s.view->inspector()->findChildren<QScrollArea*>())
            if (a->isAncestorOf(volume))
                area = a;
        ASSERT_TRUE(area);
        QScrollBar* bar = area->verticalScrollBar();
        // The slider near the bottom of the inspector's view, with room to scroll on.
        area->ensureWidgetVisible(volume, 0, 10);
        bar->setValue(bar->value() + volume->mapTo(area->viewport(), volume->rect().center()).y()
                      - area->viewport()->height() * 3 / 4);
        QApplication::processEvents();
        ASSERT_LT(bar->value(), bar->maximum());

        const QPoint grip = handleCentre(volume);
        QTest::mousePress(volume, Qt::LeftButton, {}, grip);
        QTest::mouseMove(volume, grip + QPoint(8, 0));
        QTest::mouseMove(volume, grip + QPoint(16, 0));
        QTest::mouseRelease(volume, Qt::LeftButton, {}, grip + QPoint(16, 0));
        ASSERT_EQ(QApplication::focusWidget(), s.view.get()) << "the drag left the focus on the slider";
        const double dragged = m.clip(id)->fx.gainDb;

        const QPoint rest = volume->mapTo(s.view.get(), volume->rect().center()) - QPoint(0, 40);
        WheelHand hand{phases, 800};
        int flicksOver = 0;
        for (int i = 0; i < 100 && flicksOver < 2 && bar->value() < bar->maximum(); ++i) {
            const bool over = volume->rect().adjusted(0, 2, 0, -2).contains(volume->mapFrom(s.view.get(), rest));
            const int scrolled = bar->value();
            hand.flick(s.view.get(), rest, QPoint(0, -10));
            ASSERT_EQ(m.clip(id)->fx.gainDb, dragged) << "flick " << i << (over ? " over the slider" : "");
            if (over) {
                EXPECT_GT(bar->value(), scrolled) << "the inspector stopped under the pointer";
                ++flicksOver;
            }
        }
        EXPECT_GT(flicksOver, 0) << "the slider never came under the pointer";
    }
}

// Catches a minimised window (a window-system hide) stopping playback and the screen's keys:
// only leaving the screen does that.
TEST(StudioInput, MinimisingKeepsPlayingLeavingStops)
{
    Screen s;
    StudioModel& m = s.services.model;
    m.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.isPlaying(); }, 60000));
    struct HideWatch : QObject {
        int spontaneous = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            spontaneous += event->type() == QEvent::Hide && event->spontaneous();
            return false;
        }
    } watch;
    s.view->installEventFilter(&watch);
    s.view->setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    ASSERT_EQ(watch.spontaneous, 1); // the window system hid the screen
    EXPECT_TRUE(m.isPlaying());
    s.view->setWindowState(Qt::WindowNoState);
    s.view->show();
    QApplication::processEvents();
    EXPECT_TRUE(m.isPlaying());
    QApplication::setActiveWindow(s.view.get());
    QTest::keyClick(s.view->windowHandle(), Qt::Key_N);
    EXPECT_FALSE(m.snap()); // the keys still work

    s.view->hide(); // leaving the screen
    EXPECT_FALSE(m.isPlaying());
}

// Catches a drag across an empty lane that leaves the playhead, presses and right-clicks below the
// last lane acting as if a lane lay there, trims that start on the press (taking an undo step and
// losing Shift), narrow regions that cannot be moved, and a blade that cannot trim.
TEST(StudioInput, LanesBelowTheLanesAndRegionEnds)
{
    Screen s;
    StudioModel& m = s.services.model;
    StudioTimeline* timeline = s.view->timeline();
    m.setZoom(50); // the whole project in view beside both panels
    m.setSnap(false);
    QApplication::processEvents();

    const int laneY = int(TimelineGeometry::laneTop(0, 112) + 100);
    QTest::mousePress(timeline, Qt::LeftButton, {}, QPoint(int(timeline->widgetX(420)), laneY));
    QTest::mouseMove(timeline, QPoint(int(timeline->widgetX(440)), laneY));
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, QPoint(int(timeline->widgetX(460)), laneY));
    EXPECT_NEAR(m.playhead(), 9.2, 0.021);
    timeline->setScrollX(0); // the lanes followed the playhead

    const QPoint below(int(timeline->widgetX(250)), int(TimelineGeometry::laneTop(3, 112) + 20));
    QTest::mouseClick(timeline, Qt::LeftButton, {}, below);
    EXPECT_NEAR(m.playhead(), 9.2, 0.021);
    EXPECT_EQ(m.tracks().size(), 3);
    EXPECT_FALSE(opensMenu(timeline, below));
    EXPECT_TRUE(opensMenu(timeline, QPoint(int(timeline->widgetX(460)), laneY)));

    // A click on an end strip is a click on the region.
    const QUuid a = m.tracks()[0].clips[0].id;
    const QUuid b = m.tracks()[0].clips[1].id;
    m.setSelected(a);
    const qsizetype steps = m.history().size();
    const QRectF rb = *timeline->regionOnScreen(b);
    const QPoint bEnd(int(rb.right()) - 3, int(rb.center().y()));
    QTest::mouseClick(timeline, Qt::LeftButton, Qt::ShiftModifier, bEnd);
    EXPECT_EQ(m.selection(), (QSet<QUuid>{a, b}));
    EXPECT_EQ(m.history().size(), steps);
    EXPECT_DOUBLE_EQ(m.clip(b)->srcEnd, 2.2);

    // The blade trims from an end strip too.
    m.setTool(StudioModel::Tool::scissors);
    QTest::mousePress(timeline, Qt::LeftButton, {}, bEnd);
    QTest::mouseMove(timeline, bEnd - QPoint(50, 0));
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, bEnd - QPoint(50, 0));
    EXPECT_NEAR(m.clip(b)->srcEnd, 1.2, 1e-9);
    EXPECT_EQ(clipCount(m), 10);
    m.setTool(StudioModel::Tool::pointer);

    // A region 12 points wide moves when dragged from its middle.
    m.setZoom(10);
    QApplication::processEvents();
    const QUuid narrow = m.tracks()[2].clips[3].id; // Button click, 1.2 s
    const QPoint middle = timeline->regionOnScreen(narrow)->center().toPoint();
    QTest::mousePress(timeline, Qt::LeftButton, {}, middle);
    QTest::mouseMove(timeline, middle + QPoint(10, 0));
    QTest::mouseMove(timeline, middle + QPoint(30, 0));
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, middle + QPoint(30, 0));
    EXPECT_NEAR(m.clip(narrow)->offset, 10.1, 1e-9);
    EXPECT_DOUBLE_EQ(m.clip(narrow)->srcEnd, 1.2);
}

// Catches "Split Here" cutting at the playhead (or nothing, with the playhead outside the region):
// opening the menu takes the pointer off the lanes and ends the skimmer before the item runs.
// Hover, right-click and the choice of the item all go through the windows as real input does.
TEST(StudioInput, SplitHereCutsWhereTheMenuWasOpened)
{
    for (const double playhead : {0.5, 5.0}) {
        Screen s;
        StudioModel& m = s.services.model;
        StudioTimeline* timeline = s.view->timeline();
        QApplication::setActiveWindow(s.view.get());
        m.setZoom(100);
        m.setSnap(false);
        m.seek(playhead);
        timeline->setScrollX(0);
        QApplication::processEvents();
        const QUuid door = m.tracks()[0].clips[0].id; // 0.2 s to 2.3 s
        const QPoint at(int(timeline->widgetX(150)), int(TimelineGeometry::laneTop(0, 112) + 60));
        hover(timeline, at - QPoint(10, 0));
        hover(timeline, at);
        ASSERT_TRUE(m.skimTime());
        ASSERT_NEAR(*m.skimTime(), 1.5, 0.011);

        bool chosen = false;
        QString clockOverItem;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                if (action->text() == QStringLiteral("Split Here")) {
                    const QPoint item = menu->actionGeometry(action).center();
                    QTest::mouseMove(menu->windowHandle(), item);
                    const LiveClock* clock = s.view->findChild<LiveClock*>();
                    clockOverItem = clock->label() + QLatin1Char(' ') + clock->value();
                    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, item);
                    chosen = true;
                }
            if (!chosen)
                menu->close();
        });
        QTest::mouseClick(s.view->windowHandle(), Qt::RightButton, {}, timeline->mapTo(s.view.get(), at));
        QApplication::processEvents();
        ASSERT_TRUE(chosen) << playhead;
        EXPECT_EQ(clockOverItem.toStdString(), "SKIMMER 0:01.500") << playhead;

        const QList<StudioModel::Clip>& clips = m.tracks()[0].clips;
        ASSERT_EQ(clips.size(), 4) << playhead;
        const auto left = m.clip(door);
        ASSERT_TRUE(left);
        EXPECT_NEAR(left->end(), 1.5, 0.011) << playhead;
        ASSERT_TRUE(m.selected()); // the right-hand part
        EXPECT_NEAR(m.clip(*m.selected())->offset, left->end(), 1e-9) << playhead;
    }
}
