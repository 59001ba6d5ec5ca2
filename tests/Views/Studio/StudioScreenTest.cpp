#include "StudioScreenFixture.h"
#include "Platform/Text.h"
#include "Views/Studio/SoundRowList.h"
#include "Views/Studio/StudioBrowser.h"
#include "Views/Studio/StudioEffectControls.h"
#include "Views/Studio/StudioInspector.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/StudioParts.h"
#include "Views/Studio/StudioShare.h"
#include "Views/Studio/StudioTimeline.h"
#include "Views/Studio/StudioToolbar.h"
#include "Views/SkimTracker.h"
#include "Views/Studio/StudioView.h"
#include "Views/Style/ThemeStore.h"
#include "Platform/UserDefaults.h"
#include "support/Still.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QAction>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sys/stat.h>

// Looks at the whole screen in both appearances, with a project, expanded, and empty.
TEST(StudioScreen, Screenshots)
{
    for (const bool dark : {false, true}) {
        useAppearance(dark);
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        {
            Screen s;
            s.services.model.seek(3.1);
            s.view->layoutState().setExpanded(true);
            QApplication::processEvents();
            screenshot(*s.view, QStringLiteral("studio") + suffix);
            s.view->layoutState().setExpanded(false);
            s.services.model.setSelected(std::nullopt);
            s.services.model.selectAll();
            QApplication::processEvents();
            screenshot(*s.view, QStringLiteral("studio-several") + suffix);
        }
        {
            Screen s(false);
            screenshot(*s.view, QStringLiteral("studio-empty") + suffix);
        }
    }
    ThemeStore::shared().setAppearance(Appearance::light);
}

// Catches toolbar buttons that do not reach the model or ignore their enabled rules.
TEST(StudioScreen, ToolbarButtonsCallTheModel)
{
    Screen s(false);
    StudioToolbar* bar = s.view->toolbar();
    StudioModel& m = s.services.model;
    EXPECT_FALSE(bar->button(QStringLiteral("Play"))->isEnabled());
    EXPECT_FALSE(bar->button(QStringLiteral("Share"))->isEnabled());
    EXPECT_EQ(bar->lengthText(), QStringLiteral("0:00.000"));
    fixtureProject(m);
    EXPECT_TRUE(bar->button(QStringLiteral("Play"))->isEnabled());
    QTest::mouseClick(bar->button(QStringLiteral("Blade")), Qt::LeftButton);
    EXPECT_EQ(m.tool(), StudioModel::Tool::scissors);
    QTest::mouseClick(bar->button(QStringLiteral("More")), Qt::LeftButton);
    EXPECT_TRUE(s.view->layoutState().expanded());
    EXPECT_EQ(bar->button(QStringLiteral("More"))->title(), QStringLiteral("Less"));
    QTest::mouseClick(bar->button(QStringLiteral("Skimming")), Qt::LeftButton);
    EXPECT_FALSE(m.skimming());
    EXPECT_FALSE(bar->button(QStringLiteral("Audio skimming"))->isEnabled());
    EXPECT_TRUE(m.audioSkimming());
    QTest::mouseClick(bar->button(QStringLiteral("Duplicate")), Qt::LeftButton);
    EXPECT_EQ(m.tracks()[1].clips.size(), 4);
    QTest::mouseClick(bar->button(QStringLiteral("Undo")), Qt::LeftButton);
    EXPECT_EQ(m.tracks()[1].clips.size(), 3);
    m.setSelected(std::nullopt);
    EXPECT_FALSE(bar->button(QStringLiteral("Delete"))->isEnabled());
    bar->masterSlider()->setValue(500);
    EXPECT_NEAR(m.masterVolume(), 0.5, 1e-9);
    EXPECT_EQ(bar->decibelText(), QStringLiteral("-6.0"));
    bar->zoomSlider()->setValue(800);
    EXPECT_EQ(m.zoom(), 800);
    QTest::mouseClick(bar->button(QStringLiteral("Inspector")), Qt::LeftButton);
    EXPECT_FALSE(s.view->layoutState().showInspector());
    EXPECT_EQ(bar->button(QStringLiteral("Inspector"))->toolTip(), QStringLiteral("Show the inspector"));
    s.view->layoutState().setShowInspector(true);
    s.view->layoutState().setExpanded(false);
}

// Catches keys acting from another window, or not acting from the Studio's own.
TEST(StudioScreen, KeysActOnlyFromTheStudioWindow)
{
    Screen s;
    StudioModel& m = s.services.model;
    s.view->activateWindow();
    QApplication::setActiveWindow(s.view.get());
    // The screen drops the focus its name fields may get when it opens.
    ASSERT_TRUE(waitPastTimers(300));
    ASSERT_FALSE(qobject_cast<QLineEdit*>(s.view->focusWidget()));
    QTest::keyClick(s.view.get(), Qt::Key_N);
    EXPECT_FALSE(m.snap());
    QTest::keyClick(s.view.get(), Qt::Key_B);
    EXPECT_EQ(m.tool(), StudioModel::Tool::scissors);
    QTest::keyClick(s.view.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(m.selection().size(), 10);
    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    EXPECT_TRUE(m.selection().isEmpty());
    QTest::keyClick(s.view.get(), Qt::Key_End);
    EXPECT_DOUBLE_EQ(m.playhead(), m.duration());

    QWidget settings;
    QLineEdit field(&settings);
    settings.show();
    QApplication::setActiveWindow(&settings);
    m.selectAll();
    QTest::keyClick(&field, Qt::Key_Delete);
    QTest::keyClick(&settings, Qt::Key_Backspace);
    EXPECT_EQ(m.selection().size(), 10);

    QApplication::setActiveWindow(s.view.get());
    QTest::keyClick(s.view.get(), Qt::Key_Backspace);
    EXPECT_TRUE(m.isEmpty());
}

// Catches a handle that writes widths instead of shares, or a reset that is not clamped.
TEST(StudioScreen, PanelHandlesDragAndReset)
{
    Screen s(true, QSize(1200, 700));
    ResizeHandle* handle = s.view->inspectorHandle();
    const int before = s.view->inspector()->width();
    const QPoint middle(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, middle);
    QTest::mouseMove(handle, middle + QPoint(30, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle + QPoint(30, 0));
    QApplication::processEvents();
    EXPECT_NEAR(s.view->inspector()->width(), before + 30, 1);
    EXPECT_NEAR(s.view->layoutState().inspectorShare(), double(before + 30) / 1200, 0.002);
    doubleClick(s.view->browserHandle(), middle);
    // The reset width, raised to what the sounds panel needs to show its rows and import button.
    const double reset = std::max(1200 * 0.19, double(s.view->browser()->minimumSizeHint().width()));
    EXPECT_NEAR(s.view->layoutState().browserShare(), reset / 1200, 1e-9);
    s.view->layoutState().setInspectorShare(0.21);
}

// Catches a zoom to fit that ignores the project, and shortcut states that do not follow it.
TEST(StudioScreen, ShortcutsAndZoom)
{
    Screen s(false);
    EXPECT_FALSE(s.view->shortcut(QStringLiteral("Undo"))->isEnabled());
    EXPECT_FALSE(s.view->shortcut(QStringLiteral("Split"))->isEnabled());
    fixtureProject(s.services.model);
    EXPECT_TRUE(s.view->shortcut(QStringLiteral("Undo"))->isEnabled());
    EXPECT_TRUE(s.view->shortcut(QStringLiteral("Duplicate"))->isEnabled());
    s.view->zoomToFit();
    const double expected = std::clamp((std::max(s.view->layoutState().panelWidth - 204, 100.0) - 48) / s.services.model.duration(), 10.0, 800.0);
    EXPECT_NEAR(s.services.model.zoom(), expected, 1e-9);
    EXPECT_EQ(s.view->timeline()->scrollX(), 0);
}

// Catches an inspector that shows the wrong face, rebuilds while playing, or commits a number
// field to the wrong clip.
TEST(StudioScreen, InspectorFacesAndFields)
{
    Screen s;
    StudioModel& m = s.services.model;
    StudioInspector* inspector = s.view->inspector();
    EXPECT_EQ(inspector->face(), StudioInspector::Face::single);
    EXPECT_EQ(inspector->title(), QStringLiteral("Region"));
    const QUuid selected = *m.selected();

    QLineEdit* starts = inspector->startsField();
    starts->setFocus();
    starts->selectAll();
    QTest::keyClicks(starts, QStringLiteral("-3"));
    QTest::keyClick(starts, Qt::Key_Return);
    EXPECT_EQ(m.clip(selected)->offset, 0);
    EXPECT_EQ(starts->text(), StudioNumberField::format(0));

    starts->setFocus();
    starts->selectAll();
    QTest::keyClicks(starts, QStringLiteral("abc"));
    QTest::keyClick(starts, Qt::Key_Return);
    EXPECT_EQ(starts->text(), StudioNumberField::format(0));

    // Typing, then clicking another region: the value lands on the clip that was edited.
    starts->setFocus();
    starts->selectAll();
    QTest::keyClicks(starts, QStringLiteral("4"));
    const QUuid other = m.tracks()[0].clips[0].id;
    m.setSelected(other);
    starts->clearFocus();
    EXPECT_DOUBLE_EQ(m.clip(selected)->offset, 4);
    EXPECT_DOUBLE_EQ(m.clip(other)->offset, 0.2);

    // Playing over regions with a selection does not rebuild the inspector.
    const int refreshes = inspector->refreshCount();
    for (int i = 0; i < 30; ++i)
        m.seek(i * 0.1);
    EXPECT_EQ(inspector->refreshCount(), refreshes);

    m.selectAll();
    EXPECT_EQ(inspector->face(), StudioInspector::Face::several);
    EXPECT_EQ(inspector->title(), QStringLiteral("10 Regions"));
    EXPECT_EQ(inspector->deleteButton()->title(), QStringLiteral("Delete 10 Regions"));
    QTest::mouseClick(inspector->deselectButton(), Qt::LeftButton);
    EXPECT_TRUE(m.selection().isEmpty());
    EXPECT_EQ(inspector->title(), QStringLiteral("Region"));
    m.deleteSelected();
    m.selectAll();
    m.deleteSelected();
    EXPECT_EQ(inspector->title(), QStringLiteral("Inspector"));

    // Effect controls write through the model.
    m.undo();
    m.setSelected(m.tracks()[0].clips[0].id);
    StudioEffectControls* fx = inspector->effects();
    EXPECT_FALSE(fx->resetButton()->isEnabled());
    QTest::mouseClick(fx->voiceButtons()[5], Qt::LeftButton);
    EXPECT_EQ(m.clip(*m.selected())->fx.voice, VoiceStyle::robot);
    EXPECT_TRUE(fx->resetButton()->isEnabled());
    EXPECT_EQ(fx->valueText(QStringLiteral("Voice")), QStringLiteral("Robot"));
    QTest::mouseClick(fx->resetButton(), Qt::LeftButton);
    EXPECT_TRUE(m.clip(*m.selected())->fx.isNeutral());
}

// Catches a browser filter that misses case-insensitive names, and adds not placed at the playhead.
TEST(StudioScreen, BrowserFiltersAndAdds)
{
    Screen s;
    StudioBrowser* browser = s.view->browser();
    browser->setTab(0);
    browser->setSearch(QStringLiteral("DOOR"));
    ASSERT_EQ(browser->listed().size(), 1);
    EXPECT_EQ(browser->listed()[0].name, QStringLiteral("Old door creak"));
    browser->setSearch(QStringLiteral("zzz"));
    EXPECT_EQ(browser->emptyText(), QStringLiteral("No sounds match."));
    browser->setSearch({});
    s.services.model.seek(12.5);
    SoundRowList* list = browser->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->addRect(0).center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(80, list->addRect(1).center().y()));
    ASSERT_EQ(s.services.added.size(), 2);
    EXPECT_EQ(s.services.added[0].at, 12.5);
    EXPECT_EQ(s.services.added[1].item.name, QStringLiteral("Whoosh fast"));
    screenshot(*browser, QStringLiteral("studio-browser-light"));

    s.services.sounds.clear();
    emit s.services.libraryChanged();
    EXPECT_EQ(browser->emptyText(), QStringLiteral("Your library is empty. Find sounds in Discover, or import a file below."));
    QTest::mouseClick(browser->importButton(), Qt::LeftButton);
    EXPECT_EQ(s.services.imports, 1);
}

namespace {

// The settings file at path as a write leaves it (a write replaces it by a new file); nothing when
// there is none.
std::optional<ino_t> settingsFile(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_ino;
}

} // namespace

// Catches opening the Studio writing the settings file (the browser's tab stored as it is shown,
// or chosen again): the file is written only once another tab is chosen, and the Studio opens on
// that tab next time, again without a write.
TEST(StudioScreen, OpeningTheStudioWritesNoSettings)
{
    const QString path = UserDefaults::standard().fileName();
    const std::optional<ino_t> before = settingsFile(path);
    {
        Screen s;
        StudioBrowser* browser = s.view->browser();
        ASSERT_EQ(browser->tab(), 0);
        QTest::mouseClick(browser->tabButton(0), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(settingsFile(path), before) << "the settings were written by opening the Studio";
        QTest::mouseClick(browser->tabButton(1), Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_NE(settingsFile(path), before);
        EXPECT_EQ(UserDefaults(path).number(QString::fromLatin1(StudioBrowser::tabKey)).valueOr(-1), 1);
    }
    const std::optional<ino_t> chosen = settingsFile(path);
    Screen reopened;
    QApplication::processEvents();
    EXPECT_EQ(reopened.view->browser()->tab(), 1);
    EXPECT_EQ(settingsFile(path), chosen) << "the settings were written by opening the Studio again";
}

// Catches online requests when offline results suffice, duplicates, stale results shown, the
// credit setting keeping BY-SA or BY-NC, and a page that crashes when closed mid-search.
TEST(StudioScreen, DiscoverSearches)
{
    Screen s;
    FakeStudioServices& f = s.services;
    const auto many = [](int n, const QString& prefix) {
        QList<OnlineSound> list;
        for (int i = 0; i < n; ++i)
            list.append(onlineSound(prefix + QString::number(i)));
        return list;
    };
    f.offline = [&](const QString& text) { return text == QStringLiteral("rain") ? many(12, QStringLiteral("r")) : many(11, QStringLiteral("d")); };
    f.online = [&](const QString&) {
        QList<OnlineSound> page = many(3, QStringLiteral("d"));
        page.append(onlineSound(QStringLiteral("new"), QStringLiteral("by-nc")));
        page.append(onlineSound(QStringLiteral("shared"), QStringLiteral("BY-SA")));
        return page;
    };
    StudioBrowser* browser = s.view->browser();
    browser->setTab(1);
    StudioDiscover* page = browser->discover();
    ASSERT_TRUE(page);
    page->run(QStringLiteral("   "));
    EXPECT_FALSE(page->hasSearched());
    page->run(QStringLiteral("  rain "));
    EXPECT_EQ(page->query(), QStringLiteral("rain"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSearching(); }, 60000));
    EXPECT_EQ(page->results().size(), 12);
    EXPECT_TRUE(f.onlineCalls.isEmpty());

    page->run(QStringLiteral("door"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSearching(); }, 60000));
    EXPECT_EQ(page->results().size(), 13); // 11 offline, the 3 repeated left out, two new
    EXPECT_EQ(f.onlineCalls, QStringList{QStringLiteral("door")});
    screenshot(*browser, QStringLiteral("studio-discover-light"));

    // Hiding sounds that need a credit drops the BY-NC and BY-SA sounds.
    f.hideCredit = true;
    page->run(QStringLiteral("door"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSearching(); }, 60000));
    ASSERT_EQ(page->results().size(), 11);
    EXPECT_EQ(page->results().last().id, QStringLiteral("d10"));

    // A slow first search finishing after a second one changes nothing.
    f.delayMs = [](const QString& text) { return text == QStringLiteral("slow") ? 150 : 0; };
    page->run(QStringLiteral("slow"));
    page->run(QStringLiteral("rain"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSearching(); }, 60000));
    f.clock.advance(150); // the slow one comes back now
    EXPECT_EQ(page->results()[0].id, QStringLiteral("r0"));

    // Adding shows the row as busy until the add is done.
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, page->list()->addRect(0).center());
    EXPECT_TRUE(page->busy().contains(QStringLiteral("r0")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->busy().isEmpty(); }, 60000));
    EXPECT_EQ(f.addedOnline.size(), 1);

    // Closing the tab while a search runs.
    page->run(QStringLiteral("slow"));
    browser->setTab(0);
    EXPECT_FALSE(browser->discover());
    f.clock.advance(150);
}

// Catches a share flow that skips the picker, opens it twice, or leaves the panel open.
TEST(StudioScreen, ShareFlow)
{
    Screen s;
    StudioToolbar* bar = s.view->toolbar();
    QStringList opened;
    bar->openPicker = [&](const QString& file, QWidget*) { opened.append(file); };
    s.services.shareFile = s.services.dir.filePath(QStringLiteral("VantorellShare-1/My Mix.wav"));
    QTest::mouseClick(bar->button(QStringLiteral("Share")), Qt::LeftButton);
    ASSERT_TRUE(bar->sharePopup());
    auto* sheet = bar->sharePopup()->findChild<StudioShare*>();
    ASSERT_TRUE(sheet);
    screenshot(*sheet, QStringLiteral("studio-share-light"));
    QTest::keyClicks(sheet->tagsField(), QStringLiteral("Whoosh, INTRO"));
    QTest::mouseClick(sheet->shareButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 60000));
    QTest::qWait(20);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], *s.services.shareFile);
    ASSERT_EQ(s.services.shared.size(), 1);
    EXPECT_EQ(s.services.shared[0].tags, (QStringList{QStringLiteral("whoosh"), QStringLiteral("intro")}));
    EXPECT_EQ(s.services.shared[0].fadeOut, 0.02);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->sharePopup(); }, 60000));

    // While work runs the actions are off and the busy line shows.
    QTest::mouseClick(bar->button(QStringLiteral("Share")), Qt::LeftButton);
    sheet = bar->sharePopup()->findChild<StudioShare*>();
    s.services.setWorking(true);
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    EXPECT_TRUE(sheet->isBusyShown());
    s.services.setWorking(false);
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    EXPECT_EQ(s.services.mixesAdded.size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->sharePopup(); }, 60000));
}

// Catches gestures on the canvas: a 2-point wiggle moving a region, a move not taking one undo
// step, a blade drag cutting, trims from both ends, and the ruler seeking while dragged.
TEST(StudioScreen, TimelineGestures)
{
    Screen s;
    StudioModel& m = s.services.model;
    StudioTimeline* timeline = s.view->timeline();
    m.setZoom(100);
    QApplication::processEvents();
    const QUuid id = m.tracks()[0].clips[1].id; // Footsteps, 2.6 s, 2.2 s long
    m.setSelected(std::nullopt);
    const QRectF region = *timeline->regionOnScreen(id);
    const QPoint inside = region.center().toPoint();

    QTest::mousePress(timeline, Qt::LeftButton, {}, inside);
    QTest::mouseMove(timeline, inside + QPoint(2, 0));
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, inside + QPoint(2, 0));
    EXPECT_DOUBLE_EQ(m.clip(id)->offset, 2.6);
    EXPECT_EQ(m.selected(), id);

    const qsizetype steps = m.history().size();
    m.setSnap(false);
    QTest::mousePress(timeline, Qt::LeftButton, {}, inside);
    QTest::mouseMove(timeline, inside + QPoint(20, 0));
    QTest::mouseMove(timeline, inside + QPoint(50, 56));
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, inside + QPoint(50, 56));
    EXPECT_NEAR(m.clip(id)->offset, 3.1, 1e-9);
    EXPECT_EQ(m.locate(id)->track, 1);
    EXPECT_EQ(m.history().size(), steps + 1);
    m.undo();

    // Trims from both ends.
    const QRectF again = *timeline->regionOnScreen(id);
    const QPoint right(int(again.right()) - 3, int(again.center().y()));
    QTest::mousePress(timeline, Qt::LeftButton, {}, right);
    QTest::mouseMove(timeline, right - QPoint(50, 0));
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, right - QPoint(50, 0));
    EXPECT_NEAR(m.clip(id)->srcEnd, 1.7, 1e-9);
    const QPoint left(int(again.left()) + 3, int(again.center().y()));
    QTest::mousePress(timeline, Qt::LeftButton, {}, left);
    QTest::mouseMove(timeline, left + QPoint(30, 0));
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, left + QPoint(30, 0));
    EXPECT_NEAR(m.clip(id)->srcStart, 0.3, 1e-9);
    EXPECT_NEAR(m.clip(id)->offset, 2.9, 1e-9);

    // The blade: a click cuts, a drag does nothing.
    m.setTool(StudioModel::Tool::scissors);
    const QRectF cutRegion = *timeline->regionOnScreen(id);
    const QPoint cutAt = cutRegion.center().toPoint();
    QTest::mousePress(timeline, Qt::LeftButton, {}, cutAt);
    QTest::mouseMove(timeline, cutAt + QPoint(40, 0));
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, cutAt + QPoint(40, 0));
    EXPECT_EQ(m.tracks()[0].clips.size(), 3);
    QTest::mouseClick(timeline, Qt::LeftButton, {}, cutAt);
    EXPECT_EQ(m.tracks()[0].clips.size(), 4);
    m.setTool(StudioModel::Tool::pointer);

    // The ruler seeks while dragged; empty lanes seek on release.
    const int rulerY = 10;
    QTest::mousePress(timeline, Qt::LeftButton, {}, QPoint(int(timeline->widgetX(100)), rulerY));
    EXPECT_NEAR(m.playhead(), 1, 0.011);
    QTest::mouseMove(timeline, QPoint(int(timeline->widgetX(300)), rulerY));
    EXPECT_NEAR(m.playhead(), 3, 0.011);
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, QPoint(int(timeline->widgetX(300)), rulerY));

    // Header buttons.
    QTest::mouseClick(timeline, Qt::LeftButton, {}, timeline->muteButton(2).center().toPoint());
    EXPECT_TRUE(m.tracks()[2].muted);
    QTest::mouseClick(timeline, Qt::LeftButton, {}, timeline->soloButton(2).center().toPoint());
    EXPECT_TRUE(m.tracks()[2].solo);
}

// Catches extend-clicks that replace the selection, lanes that seek while pressed, and a drag
// below the last track that adds none.
TEST(StudioScreen, TimelineClicksAndNewTracks)
{
    Screen s;
    StudioModel& m = s.services.model;
    StudioTimeline* timeline = s.view->timeline();
    m.setZoom(100);
    m.setSnap(false);
    QApplication::processEvents();
    const QUuid a = m.tracks()[0].clips[0].id;
    const QUuid b = m.tracks()[2].clips[0].id;
    QTest::mouseClick(timeline, Qt::LeftButton, {}, timeline->regionOnScreen(a)->center().toPoint());
    QTest::mouseClick(timeline, Qt::LeftButton, Qt::ShiftModifier, timeline->regionOnScreen(b)->center().toPoint());
    EXPECT_EQ(m.selection(), (QSet<QUuid>{a, b}));
    EXPECT_EQ(m.selected(), b);

    // Empty lane space: the playhead moves on release, not on the press.
    const double before = m.playhead();
    const QPoint empty(int(timeline->widgetX(900)), int(TimelineGeometry::laneTop(0, 112) + 100));
    QTest::mousePress(timeline, Qt::LeftButton, {}, empty);
    EXPECT_EQ(m.playhead(), before);
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, empty);
    EXPECT_NEAR(m.playhead(), 9, 0.011);

    // Dragging the lowest region one track down adds a track.
    m.setSelected(std::nullopt);
    m.seek(0);
    timeline->setScrollX(0);
    const QPoint low = timeline->regionOnScreen(b)->center().toPoint();
    QTest::mousePress(timeline, Qt::LeftButton, {}, low);
    QTest::mouseMove(timeline, low + QPoint(0, 20));
    QTest::mouseMove(timeline, low + QPoint(0, 60));
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, low + QPoint(0, 60));
    EXPECT_EQ(m.tracks().size(), 4);
    EXPECT_EQ(m.locate(b)->track, 3);
}

// Catches skimming that ignores the ruler, follows the pointer over the headers or while a region
// is dragged, and zooms (Ctrl or Alt wheel, pinch) that are not anchored at the pointer or that
// happen outside the lanes. Events go to the window, as the platform delivers them.
TEST(StudioScreen, TimelineSkimsAndZoomsThroughTheTracker)
{
    Screen s;
    StudioModel& m = s.services.model;
    StudioTimeline* timeline = s.view->timeline();
    QWindow* window = s.view->window()->windowHandle();
    m.setZoom(100);
    timeline->setScrollX(150);
    QApplication::processEvents();
    const auto at = [&](double contentX, int y) { return timeline->mapTo(s.view.get(), QPoint(int(timeline->widgetX(contentX)), y)); };
    const int laneY = int(TimelineGeometry::laneTop(0, 112) + 50);

    QTest::mouseMove(window, at(250, laneY)); // over a region
    ASSERT_TRUE(m.skimTime());
    EXPECT_NEAR(*m.skimTime(), 2.5, 0.011);
    QTest::mouseMove(window, at(420, 10)); // the ruler
    EXPECT_NEAR(*m.skimTime(), 4.2, 0.011);
    QTest::mouseMove(window, timeline->mapTo(s.view.get(), QPoint(60, laneY))); // the header column
    EXPECT_FALSE(m.skimTime());

    s.view->layoutState().dragging = true;
    QTest::mouseMove(window, at(300, laneY));
    EXPECT_FALSE(m.skimTime());
    s.view->layoutState().dragging = false;
    QTest::mouseMove(window, at(300, laneY + 1));
    EXPECT_NEAR(*m.skimTime(), 3.0, 0.011);
    s.view->layoutState().trimming = true;
    QTest::mouseMove(window, at(350, laneY));
    EXPECT_NEAR(*m.skimTime(), 3.0, 0.011);
    QTest::mouseMove(window, timeline->mapTo(s.view.get(), QPoint(60, laneY)));
    EXPECT_FALSE(m.skimTime()); // leaving hides the skimmer even while trimming
    s.view->layoutState().trimming = false;

    const auto wheel = [&](QPoint where, QPoint angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(where, s.view->mapToGlobal(where), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &event);
    };
    // Zooming keeps the time under the pointer where it is.
    const auto anchored = [&](double zoomBefore, double factor, double timeUnder, QPoint where) {
        EXPECT_NEAR(m.zoom(), zoomBefore * factor, 1e-6);
        EXPECT_NEAR(timeline->widgetX(timeUnder * m.zoom()), timeline->mapFrom(s.view.get(), where).x(), 1.0);
    };
    QPoint p = at(400, laneY);
    wheel(p, QPoint(0, 120), Qt::ControlModifier);
    anchored(100, std::exp(0.08), 4.0, p);
    double before = m.zoom();
    p = at(500, laneY);
    wheel(p, QPoint(0, -120), Qt::AltModifier);
    anchored(before, std::exp(-0.08), 500 / before, p);
    before = m.zoom();
    const double scrolled = timeline->scrollY();
    wheel(p, QPoint(0, -120), Qt::NoModifier); // plain scrolling scrolls
    EXPECT_EQ(m.zoom(), before);
    EXPECT_GE(timeline->scrollY(), scrolled);

    const auto pinch = [&](QPoint where, double magnification) {
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, where, where,
                                  s.view->mapToGlobal(QPointF(where)), magnification, QPointF());
        QCoreApplication::sendEvent(window, &event);
    };
    timeline->setScrollX(0);
    before = m.zoom();
    p = at(300, 60);
    pinch(p, 0.25);
    anchored(before, 1.25, 300 / before, p);
    before = m.zoom();
    pinch(timeline->mapTo(s.view.get(), QPoint(60, 60)), 0.25); // over the headers: nothing
    EXPECT_EQ(m.zoom(), before);
}

// Catches resize handles on the canvas that do not show the pointer over them, write sizes
// outside their ranges, measure a drag from a moving edge, or do not reset.
TEST(StudioScreen, TimelineResizeHandles)
{
    Screen s;
    StudioLayout& layout = s.view->layoutState();
    StudioTimeline* timeline = s.view->timeline();
    const auto drag = [&](ResizeHandle* handle, std::initializer_list<QPoint> moves) {
        // Offsets in the timeline's coordinates: the handle itself moves with the size.
        const QPoint start = handle->mapTo(timeline, handle->rect().center());
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
        for (const QPoint& d : moves) {
            QTest::mouseMove(handle, handle->mapFrom(timeline, start + d));
            EXPECT_TRUE(handle->isActive());
        }
        QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFrom(timeline, start + *(moves.end() - 1)));
    };

    ResizeHandle* column = timeline->columnHandle();
    EXPECT_EQ(column->geometry().center().x(), 203); // the grip straddles the column's edge
    EXPECT_FALSE(column->isActive());
    hover(column, QPoint(3, 300));
    EXPECT_TRUE(column->isHovering());
    hover(timeline, QPoint(600, 300));
    EXPECT_FALSE(column->isHovering());

    drag(column, {QPoint(40, 0), QPoint(500, 0)});
    EXPECT_EQ(layout.headerWidth(), 320);
    EXPECT_EQ(timeline->skimTracker()->geometry().left(), 320);
    drag(column, {QPoint(-30, 0)}); // a new drag starts from the new width
    EXPECT_EQ(layout.headerWidth(), 290);
    drag(column, {QPoint(-500, 0)});
    EXPECT_EQ(layout.headerWidth(), 130);
    doubleClick(column, column->rect().center());
    EXPECT_EQ(layout.headerWidth(), 204);

    // Any header's handle sets the height of every lane.
    ResizeHandle* height = timeline->heightHandle(1);
    ASSERT_TRUE(height);
    EXPECT_EQ(height->geometry().center().y(), int(TimelineGeometry::laneTop(2, 112)) - 1);
    hover(height, height->rect().center());
    EXPECT_TRUE(height->isHovering());
    drag(height, {QPoint(0, 40)});
    EXPECT_EQ(layout.trackHeight(), 152);
    EXPECT_EQ(timeline->heightHandle(2)->geometry().center().y(), int(TimelineGeometry::laneTop(3, 152)) - 1);
    const QUuid last = s.services.model.tracks()[2].clips[0].id;
    EXPECT_NEAR(timeline->regionOnScreen(last)->top(), TimelineGeometry::laneTop(2, 152) + 8, 1e-9);
    drag(timeline->heightHandle(0), {QPoint(0, -300)});
    EXPECT_EQ(layout.trackHeight(), 72);
    doubleClick(timeline->heightHandle(2), QPoint(20, 3));
    EXPECT_EQ(layout.trackHeight(), 112);
}

// Looks at the timeline of the fixture project at two zooms, in both appearances.
TEST(StudioScreen, TimelineScreenshotsAtTwoZooms)
{
    for (const bool dark : {false, true}) {
        ThemeStore::shared().setAppearance(dark ? Appearance::dark : Appearance::light);
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, dark ? QColor(30, 30, 32) : QColor(236, 236, 238));
        QApplication::setPalette(palette);
        Screen s;
        s.view->layoutState().setShowInspector(false);
        s.view->layoutState().setShowBrowser(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.view->panelsMoving(); }, 60000));
        for (const double zoom : {40.0, 300.0}) {
            s.services.model.setZoom(zoom);
            s.services.model.skim(4.2);
            QApplication::processEvents();
            screenshot(*s.view->timeline(), QStringLiteral("studio-timeline-%1%2").arg(int(zoom)).arg(dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        }
        // The pointer on the header column's edge: its handle draws the active line.
        ResizeHandle* column = s.view->timeline()->columnHandle();
        hover(column, QPoint(2, 200));
        EXPECT_TRUE(column->isActive());
        s.services.model.skim(4.2);
        QApplication::processEvents();
        screenshot(*s.view->timeline(), QStringLiteral("studio-timeline-handle%1").arg(dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        hover(s.view->timeline(), QPoint(100, 600));
        s.view->layoutState().setShowInspector(true);
        s.view->layoutState().setShowBrowser(true);
    }
    ThemeStore::shared().setAppearance(Appearance::light);
}

// Catches a playhead drawn without its shadow: the pixels just beside the line must be darker than
// the lane (black at 50 % with a 1 pt blur), and the lane a few points away untouched.
TEST(StudioScreen, PlayheadCastsAShadow)
{
    for (const bool dark : {false, true}) {
        useAppearance(dark);
        Screen s;
        StudioModel& m = s.services.model;
        StudioTimeline* timeline = s.view->timeline();
        m.setZoom(100);
        timeline->setScrollX(0);
        m.seek(4.1); // in the gap of the third track between Impact and Laugh
        QApplication::processEvents();
        const QImage image = timeline->grab().toImage();
        // The 1.5 pt line covers the two pixels left and right of its centre x.
        const int x = int(std::lround(timeline->widgetX(410)));
        const int y = int(TimelineGeometry::laneTop(2, 112) + 50) - int(timeline->scrollY());
        const QColor lane = image.pixelColor(x + 6, y);
        ASSERT_EQ(image.pixelColor(x - 7, y), lane) << dark;
        for (const int beside : {x - 2, x + 1}) {
            const QColor c = image.pixelColor(beside, y);
            EXPECT_LT(c.lightnessF(), lane.lightnessF() * 0.9) << dark << " at " << beside - x;
        }
        screenshot(*timeline, QStringLiteral("studio-playhead%1").arg(dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
    }
    useAppearance(false);
}
