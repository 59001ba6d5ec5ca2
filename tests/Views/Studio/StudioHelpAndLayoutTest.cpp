// What the Studio shows: lane shading, help texts and key names, busy spinners, and the panels at
// the smallest window width.
#include "StudioScreenFixture.h"
#include "Views/Editor/PaintedText.h"
#include "Views/Studio/SoundRowList.h"
#include "Views/Studio/StudioBrowser.h"
#include "Views/Studio/StudioInspector.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/StudioShare.h"
#include "Views/Studio/StudioTimeline.h"
#include "Views/Studio/TimelineGeometry.h"
#include "Views/Studio/TimelineStyle.h"
#include "Views/Style/ThemeStore.h"

#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

// The help text a widget shows for a point, through a real tooltip event.
QString helpAt(QWidget* widget, QPoint at)
{
    QToolTip::hideText();
    QHelpEvent event(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The lightest pixel of a short row of lane background (grid lines are darker).
int lightest(const QImage& image, int x, int y)
{
    int best = 0;
    for (int dx = 0; dx < 60; ++dx)
        best = std::max(best, qGray(image.pixel(x + dx, y)));
    return best;
}

} // namespace

// Catches the shading on the second and fourth lanes instead of the first and third.
TEST(StudioLayout, FirstAndThirdLanesAreShaded)
{
    ThemeStore::shared().setAppearance(Appearance::light);
    Screen s;
    s.services.model.setZoom(40);
    QApplication::processEvents();
    StudioTimeline* timeline = s.view->timeline();
    const QImage image = s.view->grab().toImage(); // over the screen's backdrop, as drawn
    const QPoint origin = timeline->mapTo(s.view.get(), QPoint(int(timeline->widgetX(9 * 40)), 0)); // past every region
    ASSERT_LT(origin.x() + 60, timeline->mapTo(s.view.get(), QPoint(timeline->width() - 12, 0)).x());
    const auto lane = [&](int i) { return lightest(image, origin.x(), origin.y() + int(TimelineGeometry::laneTop(i, 112) + 56)); };
    EXPECT_LT(lane(0), lane(1));
    EXPECT_EQ(lane(0), lane(2));
}

// Catches buttons without their help texts: the region's play and mute buttons, the header's
// colour strip and delete button, the sound rows' listen and add buttons.
TEST(StudioLayout, ButtonsSayWhatTheyDo)
{
    Screen s;
    StudioModel& m = s.services.model;
    StudioTimeline* timeline = s.view->timeline();
    m.setZoom(100);
    const QUuid id = m.tracks()[0].clips[0].id;
    s.view->layoutState().hoverClip = id;
    QApplication::processEvents();
    const QRectF r = *timeline->regionOnScreen(id);
    const QPoint mute(int(r.right() - 20), int(r.top() + 9));
    EXPECT_EQ(helpAt(timeline, mute), QStringLiteral("Turn this region's sound off (V)"));
    EXPECT_EQ(helpAt(timeline, mute - QPoint(23, 0)), QStringLiteral("Play only this region"));

    const QPoint strip = timeline->headerPiece(1, &TimelineGeometry::HeaderLayout::strip).center().toPoint();
    EXPECT_EQ(helpAt(timeline, strip), QStringLiteral("Change this track's colour"));
    // The delete button shows while the pointer is over the header.
    const double top = TimelineGeometry::laneTop(1, 112);
    QMouseEvent move(QEvent::MouseMove, QPointF(100, top + 50), timeline->mapToGlobal(QPointF(100, top + 50)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(timeline, &move);
    const auto remove = TimelineGeometry::headerLayout(204, 112, true).remove;
    ASSERT_TRUE(remove);
    EXPECT_EQ(helpAt(timeline, remove->translated(0, top).center().toPoint()), QStringLiteral("Delete this track and its regions"));

    StudioBrowser* browser = s.view->browser();
    SoundRowList* library = browser->list();
    EXPECT_EQ(helpAt(library->viewport(), library->addRect(0).center()), QStringLiteral("Add to the timeline at the playhead"));
    // A row's body names the list's keys.
    EXPECT_EQ(helpAt(library->viewport(), QPoint(library->viewport()->width() / 2, SoundRowList::rowHeight / 2)),
              SoundRowList::keysHelp());
    browser->setTab(1);
    SoundRowList* discover = browser->discover()->list();
    SoundRowList::Row row;
    row.id = QStringLiteral("1");
    row.title = QStringLiteral("Rain");
    discover->setRows({row});
    QApplication::processEvents();
    EXPECT_EQ(helpAt(discover->viewport(), discover->previewRect(0).center()), QStringLiteral("Listen"));
    EXPECT_EQ(helpAt(discover->viewport(), discover->addRect(0).center()), QStringLiteral("Add to the timeline at the playhead"));
    browser->setTab(0);
}

// Catches the Mac's key signs (command, option, shift) in help texts and tips, and a Share help
// that promises what the share menu here does not offer.
TEST(StudioLayout, HelpTextsNameThisKeyboardsKeys)
{
    Screen s(false);
    s.services.model.addTrack(); // a track without regions: the inspector shows its tips
    QApplication::processEvents();
    StudioShare sheet(s.services);
    QStringList texts;
    for (QWidget* root : {static_cast<QWidget*>(s.view.get()), static_cast<QWidget*>(&sheet)})
        for (QWidget* w : root->findChildren<QWidget*>()) {
            texts << w->toolTip();
            if (auto* label = qobject_cast<QLabel*>(w))
                texts << label->text();
        }
    for (const QString& text : texts)
        for (const QChar sign : {QChar(0x2318), QChar(0x2325), QChar(0x21E7)})
            EXPECT_FALSE(text.contains(sign)) << text.toStdString();
    EXPECT_TRUE(texts.join(QLatin1Char(' ')).contains(QStringLiteral("Ctrl+B splits")));
    EXPECT_FALSE(sheet.shareButton()->toolTip().contains(QStringLiteral("AirDrop")));
}

// Looks at the screen at the smallest window width and a common one, in both appearances, and
// catches side panels squeezed below what they show there: the timeline gives way first.
TEST(StudioLayout, SmallestWindowKeepsThePanelsWhole)
{
    for (const bool dark : {false, true}) {
        useAppearance(dark);
        for (const QSize size : {QSize(980, 640), QSize(1180, 740)}) {
            Screen s(true, size);
            QApplication::processEvents();
            FCPButton* import = s.view->browser()->importButton();
            EXPECT_GE(import->width(), import->sizeHint().width()) << size.width();
            EXPECT_GE(s.view->browser()->width(), s.view->browser()->minimumSizeHint().width()) << size.width();
            EXPECT_GE(s.view->inspector()->width(), s.view->inspector()->minimumSizeHint().width()) << size.width();
            EXPECT_GE(s.view->timeline()->width(), 340) << size.width();
            screenshot(*s.view, QStringLiteral("studio-%1x%2-%3")
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    ThemeStore::shared().setAppearance(Appearance::light);
}

// Catches side panels that jump in and out: the inspector slides in with the first track, and
// the sounds panel slides out when switched off, settling at their widths.
TEST(StudioLayout, SidePanelsSlideInAndOut)
{
    Screen s(false);
    StudioModel& m = s.services.model;
    EXPECT_FALSE(s.view->inspector()->isVisible());
    m.addTrack();
    EXPECT_TRUE(s.view->panelsMoving());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.view->panelsMoving(); }, 60000));
    EXPECT_NEAR(s.view->inspector()->width(), 1180 * 0.21, 1);

    s.view->layoutState().setShowBrowser(false);
    EXPECT_TRUE(s.view->browser()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.view->panelsMoving(); }, 60000));
    EXPECT_FALSE(s.view->browser()->isVisible());
    s.view->layoutState().setShowBrowser(true);
}

// Catches a ruler label cut by the lanes' right edge where the timeline ends (the last label shown
// in part): with the end of the content in view, scrolled there or fitting the lanes, every label
// the lanes show ends inside them, at the program's two window sizes and the zooms from the
// least to the most detailed.
TEST(StudioRuler, LabelsEndInsideTheLanes)
{
    for (const QSize size : {QSize(1180, 740), QSize(980, 640)})
        for (const double seconds : {30.91, 59.9, 3600.5}) {
            Screen s(false, size);
            StudioModel& m = s.services.model;
            m.addTrack();
            m.appendClip(0, makeClip(QStringLiteral("Long"), 0, seconds, seconds));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !s.view->panelsMoving(); }, 60000));
            StudioTimeline* timeline = s.view->timeline();
            QScrollBar* bar = nullptr;
            for (QScrollBar* b : timeline->findChildren<QScrollBar*>())
                if (b->orientation() == Qt::Horizontal)
                    bar = b;
            ASSERT_TRUE(bar);
            for (const double zoom : {10.0, 13.7, 40.0, 110.0, 300.0, 800.0}) {
                m.setZoom(zoom);
                QApplication::processEvents();
                // At the start only where the content ends there too, bar the vertical bar's strip.
                QList<double> scrolls{double(bar->maximum())};
                if (bar->maximum() <= TimelineStyle::barThickness)
                    scrolls.append(0);
                for (const double scroll : scrolls) {
                    timeline->setScrollX(scroll);
                    QApplication::processEvents();
                    const double left = timeline->widgetX(0) + timeline->scrollX();
                    const double right = left + timeline->visibleWidth();
                    const std::string what = QStringLiteral("%1×%2, %3 s, zoom %4, scrolled %5")
                                                 .arg(size.width()).arg(size.height()).arg(seconds).arg(zoom).arg(scroll)
                                                 .toStdString();
                    int shown = 0;
                    for (const PaintedText::Run& run : PaintedText::of(timeline))
                        if (run.box.bottom() <= TimelineGeometry::rulerHeight && run.box.right() > left
                            && run.box.left() < right) {
                            ++shown;
                            EXPECT_LE(run.box.right(), right + 1e-6) << what << ": " << run.text.toStdString();
                        }
                    EXPECT_GE(shown, 1) << what;
                }
            }
        }
}
