#include "Core/App/AppModel.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Studio/StudioModel.h"
#include "Views/ContentView.h"
#include "Views/Create/GenerateView.h"
#include "Views/Editor/ViewFixtures.h"
#include "Views/Library/LibraryView.h"
#include "Views/MainWindow.h"
#include "Views/SegmentedControl.h"
#include "Views/Studio/SoundRowList.h"
#include "Views/Studio/StudioBrowser.h"
#include "Views/Studio/StudioEffectControls.h"
#include "Views/Studio/StudioInspector.h"
#include "Views/Studio/StudioTimeline.h"
#include "Views/Studio/StudioView.h"
#include "Views/Studio/TimelineGeometry.h"
#include "Views/Window/FocusRings.h"
#include "Views/Window/LibraryFixture.h"
#include "Views/Window/WindowHelpers.h"

#include <QApplication>
#include <QListView>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

// The Studio's keys after the pointer: whatever was clicked last (the section picker, a row of a
// list, a slider, a + button, a track's name field), the keys reach the Studio, and the picker
// has the focus only when the keyboard put it there.

namespace {

int clipCount(const StudioModel& m)
{
    int n = 0;
    for (const StudioModel::Track& t : m.tracks())
        n += int(t.clips.size());
    return n;
}

// The real window over a library of three sounds, one of them on the Studio's timeline.
struct PointerWindow {
    LibraryFixture::Model f{LibraryFixture::numbered(3), 3};
    MainWindow window{*f.model, new ContentView(*f.model)};
    SegmentedControl* picker = window.content()->sectionPicker();

    PointerWindow()
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return;
        f.model->addToStudio(f.library->items().first(), 0.0, 0, std::nullopt, EffectSettings());
        Q_UNUSED(QTest::qWaitFor([&] { return !f.model->studio().isEmpty(); }, 60000)); // checked by the test
    }
    ~PointerWindow() { f.model->studio().stop(); }

    StudioModel& studio() { return f.model->studio(); }
    StudioView* studioView() const { return qobject_cast<StudioView*>(window.content()->screen()); }
    bool on(AppSection section)
    {
        return QTest::qWaitFor([&] { return f.model->section() == section && window.content()->screen()->isVisible(); },
                               60000);
    }
    // A click on a section of the picker, as the pointer does it.
    void clickSection(AppSection section)
    {
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(int(allAppSections().indexOf(section))).center());
    }
    void type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(QApplication::focusWidget(), *c);
    }
};

// How the Studio was reached, and what was clicked or typed there last.
struct Path {
    const char* what;
    std::function<bool(PointerWindow&)> walk; // false when it could not be walked
    bool pickerKeeps;                         // the picker has the focus (reached by Tab)
};

bool reachByPicker(PointerWindow& w)
{
    w.clickSection(AppSection::studio);
    return w.on(AppSection::studio);
}

const Path paths[] = {
    {"at start, the picker clicked", [](PointerWindow& w) { return reachByPicker(w); }, false},
    {"a library row clicked, then the picker",
     [](PointerWindow& w) {
         auto* library = qobject_cast<LibraryView*>(w.window.content()->screen());
         if (!library)
             return false;
         QListView* list = library->list();
         QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(library->listModel()->index(1, 0)).center());
         if (!list->hasFocus()) {
             ADD_FAILURE() << "a clicked library list no longer takes the arrows";
             return false;
         }
         return reachByPicker(w);
     },
     false},
    {"Create with AI clicked into, then the picker",
     [](PointerWindow& w) {
         w.clickSection(AppSection::generate);
         if (!w.on(AppSection::generate))
             return false;
         auto* create = w.window.findChild<GenerateView*>();
         if (!create)
             return false;
         QTest::mouseClick(create->promptField()->viewport(), Qt::LeftButton);
         return reachByPicker(w);
     },
     false},
    {"a track renamed, Return",
     [](PointerWindow& w) {
         if (!reachByPicker(w))
             return false;
         StudioTimeline* timeline = w.studioView()->timeline();
         QTest::mouseClick(timeline, Qt::LeftButton, {},
                           timeline->headerPiece(0, &TimelineGeometry::HeaderLayout::name).center().toPoint());
         if (QApplication::focusWidget() != timeline->nameEditor())
             return false;
         w.type("Dialogue");
         WindowHelpers::key(Qt::Key_Return);
         return w.studio().tracks().first().name.endsWith(QStringLiteral("Dialogue")) && !timeline->nameEditor()->isVisible();
     },
     false},
    {"a track renamed, Escape",
     [](PointerWindow& w) {
         if (!reachByPicker(w))
             return false;
         StudioTimeline* timeline = w.studioView()->timeline();
         QTest::mouseClick(timeline, Qt::LeftButton, {},
                           timeline->headerPiece(0, &TimelineGeometry::HeaderLayout::name).center().toPoint());
         w.type("Foley");
         WindowHelpers::key(Qt::Key_Escape);
         return w.studio().tracks().first().name.endsWith(QStringLiteral("Foley")) && !timeline->nameEditor()->isVisible();
     },
     false},
    {"the Volume slider dragged",
     [](PointerWindow& w) {
         w.studio().setSelected(w.studio().tracks().first().clips.first().id);
         if (!reachByPicker(w))
             return false;
         QSlider* volume = w.studioView()->inspector()->effects()->slider(QStringLiteral("Volume"));
         const double before = w.studio().tracks().first().clips.first().fx.gainDb;
         const QPoint grip = handleCentre(volume);
         QTest::mousePress(volume, Qt::LeftButton, {}, grip);
         QTest::mouseMove(volume, grip + QPoint(12, 0));
         QTest::mouseRelease(volume, Qt::LeftButton, {}, grip + QPoint(12, 0));
         return w.studio().tracks().first().clips.first().fx.gainDb != before;
     },
     false},
    {"a sound's + button clicked",
     [](PointerWindow& w) {
         if (!reachByPicker(w))
             return false;
         w.studioView()->browser()->setTab(0);
         SoundRowList* list = w.studioView()->browser()->list();
         const int regions = clipCount(w.studio());
         QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->addRect(1).center());
         return QTest::qWaitFor([&] { return clipCount(w.studio()) > regions; }, 60000);
     },
     false},
    {"a row of the sounds list clicked",
     [](PointerWindow& w) {
         if (!reachByPicker(w))
             return false;
         w.studioView()->browser()->setTab(0);
         SoundRowList* list = w.studioView()->browser()->list();
         QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(list->addRect(1).left() - 60, list->addRect(1).center().y()));
         return list->currentRow() == 1;
     },
     false},
    {"the picker reached by Tab",
     [](PointerWindow& w) {
         if (!reachByPicker(w))
             return false;
         for (int n = 0; n < 100 && QApplication::focusWidget() != w.picker; ++n)
             WindowHelpers::key(Qt::Key_Tab);
         return QApplication::focusWidget() == w.picker;
     },
     true},
};

} // namespace

// Catches the Studio's keys lost to the pointer: after the picker was clicked (at start, after a
// click in the library list or in Create with AI), after a track was renamed, a slider dragged or a
// + button clicked, the picker or the control had the focus, so Delete, the letters, Home, End,
// Escape, Ctrl+A and Shift+Z did nothing or acted on the control, and Left/Right changed section.
// A table of (how the Studio was reached and what was clicked last, key) → what the key did, with
// real pointer and key events through the real window; the picker reached by Tab keeps Left and
// Right, and only them.
TEST(PointerKeys, TheStudioKeepsItsKeysWhateverThePointerTouched)
{
    struct Key {
        int code;
        Qt::KeyboardModifiers modifiers;
        std::function<void(StudioModel&)> before;
        std::function<bool(StudioModel&, double playhead)> done;
        const char* what;
    };
    const auto firstClip = [](StudioModel& m) { return m.tracks().first().clips.first().id; };
    int clipsBefore = 0;
    const Key keys[] = {
        {Qt::Key_Delete, {},
         [&](StudioModel& m) {
             m.setSelected(firstClip(m));
             clipsBefore = clipCount(m);
         },
         [&](StudioModel& m, double) { return clipCount(m) == clipsBefore - 1; }, "deletes the selected region"},
        {Qt::Key_Home, {}, {}, [](StudioModel& m, double) { return m.playhead() == 0; }, "sends the playhead to the start"},
        {Qt::Key_End, {}, {}, [](StudioModel& m, double) { return std::abs(m.playhead() - m.duration()) < 1e-9; },
         "sends the playhead to the end"},
        {Qt::Key_Left, {}, {}, [](StudioModel& m, double p) { return std::abs(m.playhead() - (p - 0.1)) < 1e-9; },
         "moves the playhead back"},
        {Qt::Key_Right, {}, {}, [](StudioModel& m, double p) { return std::abs(m.playhead() - (p + 0.1)) < 1e-9; },
         "moves the playhead on"},
        {Qt::Key_B, {}, [](StudioModel& m) { m.setTool(StudioModel::Tool::pointer); },
         [](StudioModel& m, double) { return m.tool() == StudioModel::Tool::scissors; }, "takes the blade"},
        {Qt::Key_A, {}, [](StudioModel& m) { m.setTool(StudioModel::Tool::scissors); },
         [](StudioModel& m, double) { return m.tool() == StudioModel::Tool::pointer; }, "takes the pointer"},
        {Qt::Key_V, {}, [&](StudioModel& m) { m.setSelected(firstClip(m)); },
         [&](StudioModel& m, double) { return m.clip(firstClip(m))->muted; }, "mutes the selected region"},
        {Qt::Key_S, {}, [](StudioModel& m) { m.setSkimming(true); }, [](StudioModel& m, double) { return !m.skimming(); },
         "turns skimming off"},
        {Qt::Key_N, {}, [](StudioModel& m) { m.setSnap(true); }, [](StudioModel& m, double) { return !m.snap(); },
         "turns snapping off"},
        {Qt::Key_A, Qt::ControlModifier, [](StudioModel& m) { m.setSelected(std::nullopt); },
         [&](StudioModel& m, double) { return int(m.selection().size()) == clipCount(m); }, "selects every region"},
        {Qt::Key_Z, Qt::ShiftModifier, [](StudioModel& m) { m.setZoom(10); },
         [](StudioModel& m, double) { return m.zoom() > 10; }, "zooms to fit"},
        {Qt::Key_Escape, {}, [&](StudioModel& m) { m.setSelected(firstClip(m)); },
         [](StudioModel& m, double) { return m.selection().isEmpty(); }, "deselects"},
    };
    for (const Path& path : paths) {
        PointerWindow w;
        ASSERT_TRUE(w.window.isActiveWindow());
        ASSERT_FALSE(w.studio().isEmpty());
        ASSERT_TRUE(path.walk(w)) << path.what << ": the path could not be walked";
        QWidget* focus = QApplication::focusWidget();
        if (path.pickerKeeps) {
            ASSERT_EQ(focus, w.picker) << path.what;
        } else {
            EXPECT_EQ(focus, w.studioView()) << path.what << ": the focus is on " << FocusRings::nameOf(focus);
        }
        for (const Key& key : keys) {
            const std::string row = std::string(path.what) + ", " + QKeySequence(key.code | key.modifiers).toString().toStdString();
            StudioModel& m = w.studio();
            if (w.f.model->section() != AppSection::studio || m.isEmpty()) {
                ADD_FAILURE() << row << ": the Studio left the screen or lost its regions";
                break;
            }
            if (m.clip(firstClip(m))->muted)
                m.toggleMute(firstClip(m));
            m.seek(0.5);
            if (key.before)
                key.before(m);
            const double playhead = m.playhead();
            WindowHelpers::key(key.code, key.modifiers);
            const bool arrow = key.code == Qt::Key_Left || key.code == Qt::Key_Right;
            if (path.pickerKeeps && arrow) {
                // The picker uses the arrows itself: the section changes, the playhead stays.
                EXPECT_NE(w.f.model->section(), AppSection::studio) << row;
                EXPECT_DOUBLE_EQ(m.playhead(), playhead) << row;
                EXPECT_EQ(QApplication::focusWidget(), w.picker) << row;
                WindowHelpers::key(key.code == Qt::Key_Left ? Qt::Key_Right : Qt::Key_Left);
                ASSERT_TRUE(w.on(AppSection::studio)) << row;
                continue;
            }
            EXPECT_TRUE(key.done(m, playhead)) << row << ": the key no longer " << key.what << " (focus on "
                                               << FocusRings::nameOf(QApplication::focusWidget()) << ")";
            EXPECT_EQ(w.f.model->section(), AppSection::studio) << row;
            EXPECT_EQ(QApplication::focusWidget(), focus) << row << ": the key moved the focus";
            if (key.code == Qt::Key_Delete && clipCount(m) < clipsBefore)
                m.undo();
        }
    }
}

// Catches the picker as the window's own choice: a window coming back with no control focused
// (the focus cleared, another window used meanwhile) put the focus on the picker, the first stop
// of its Tab order, and Left/Right then changed the section. A picker the keyboard had keeps the
// focus when its window comes back.
TEST(PointerKeys, AWindowComingBackGivesThePickerOnlyTheFocusItHad)
{
    PointerWindow w;
    ASSERT_TRUE(w.window.isActiveWindow());
    ASSERT_TRUE(reachByPicker(w));
    QWidget other;
    other.show();
    const auto leaveAndComeBack = [&] {
        QApplication::setActiveWindow(&other);
        QApplication::setActiveWindow(&w.window);
        return w.window.isActiveWindow();
    };
    if (QWidget* focus = w.window.focusWidget())
        focus->clearFocus();
    ASSERT_TRUE(leaveAndComeBack());
    EXPECT_NE(QApplication::focusWidget(), w.picker) << "the window put the focus on the picker";
    EXPECT_EQ(QApplication::focusWidget(), w.studioView());

    for (int n = 0; n < 100 && QApplication::focusWidget() != w.picker; ++n)
        WindowHelpers::key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.picker);
    ASSERT_TRUE(leaveAndComeBack());
    EXPECT_EQ(QApplication::focusWidget(), w.picker) << "the picker lost the focus the keyboard gave it";
}
