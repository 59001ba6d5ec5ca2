#include "Core/App/AppModel.h"
#include "Core/Editor/EditorModel.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Studio/StudioModel.h"
#include "Views/ContentView.h"
#include "Views/Editor/EditorView.h"
#include "Views/Library/LibraryView.h"
#include "Views/MainWindow.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/StudioShare.h"
#include "Views/Studio/StudioToolbar.h"
#include "Views/Studio/StudioView.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Window/FocusRings.h"
#include "Views/Window/WindowHelpers.h"
#include "Views/Window/LibraryFixture.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

// The main window worked by keys alone: where Tab takes the focus, the ring that shows it, and
// the Studio's toolbar and share panel pressed with Return and the arrow keys.

namespace {

class FocusRingLook : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ThemeStore::shared().setAppearance(GetParam() ? Appearance::dark : Appearance::light);
        AppPalette::follow(ThemeStore::shared());
    }
};

std::string appearanceName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Dark" : "Light";
}

QString shotFolder()
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    QDir().mkpath(folder);
    return folder;
}

// A widget drawn at twice its size, as on a high-density screen.
bool shoot(QWidget* widget, const QString& name)
{
    QCoreApplication::processEvents();
    QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    widget->render(&image);
    return image.save(shotFolder() + u'/' + name);
}

// Presses Tab where the focus is (or on the window when nothing has it) and returns the new focus.
QWidget* tab(QWidget& window)
{
    QWidget* from = QApplication::focusWidget();
    QTest::keyClick(from ? from : &window, Qt::Key_Tab);
    return QApplication::focusWidget();
}

void open(MainWindow& window)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

} // namespace

// Catches Tab stops that show no focus at all (the search field, the list, the editor's
// buttons and switches) and rings too faint to find (a half-transparent tint on glass): from a
// fresh start, every stop of the first Tab presses paints a ring that stands out 3:1.
TEST_P(FocusRingLook, EveryStopOfTheFirstTabPressesShowsARing)
{
    LibraryFixture::Model f{LibraryFixture::numbered(6), 2};
    MainWindow window(*f.model, new ContentView(*f.model));
    open(window);
    // The newest sound opens in the editor beside the list: its analysis, drawn when it comes,
    // must not land between the pictures a ring is found in.
    const EditorModel& editor = f.model->editor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.analysis().isLoading() && !editor.isListening(); }, 60000));
    ASSERT_TRUE(waitUntilStill(window));
    for (int n = 1; n <= 16; ++n) {
        QWidget* focus = tab(window);
        ASSERT_TRUE(focus) << "Tab " << n << " left the window without a focus";
        const FocusRings::Ring ring = FocusRings::ringOf(window, focus);
        EXPECT_TRUE(ring.meetsThreeToOne()) << "Tab " << n << ": " << FocusRings::nameOf(focus) << ": " << ring.describe();
    }
    // And on every other section.
    for (AppSection section : allAppSections()) {
        if (section == AppSection::library)
            continue;
        f.model->setSection(section);
        ASSERT_TRUE(waitUntilStill(window));
        for (int n = 1; n <= 12; ++n) {
            QWidget* focus = tab(window);
            ASSERT_TRUE(focus) << toString(section).toStdString() << ": Tab " << n << " left the window without a focus";
            const FocusRings::Ring ring = FocusRings::ringOf(window, focus);
            EXPECT_TRUE(ring.meetsThreeToOne()) << toString(section).toStdString() << ": Tab " << n << ": "
                                                << FocusRings::nameOf(focus) << ": " << ring.describe();
        }
    }
}


// ---- the Studio

namespace {

// The real window on the Studio, with one sound of the library on its timeline.
struct StudioWindow {
    LibraryFixture::Model f{LibraryFixture::numbered(3), 3};
    MainWindow window{*f.model, new ContentView(*f.model)};
    StudioView* studio = nullptr;
    StudioToolbar* bar = nullptr;

    StudioWindow()
    {
        open(window);
        f.model->setSection(AppSection::studio);
        if (!QTest::qWaitFor([&] { return qobject_cast<StudioView*>(window.content()->screen()) != nullptr; }, 60000))
            return;
        studio = qobject_cast<StudioView*>(window.content()->screen());
        bar = studio->toolbar();
        f.model->addToStudio(f.library->items().first(), 0.0, 0, std::nullopt, EffectSettings());
        // The first sound brings the inspector in, sliding: the Studio is measured once it is in.
        if (!QTest::qWaitFor([&] { return !studio->panelsMoving(); }, 60000))
            studio = nullptr;
    }
    ~StudioWindow() { f.model->studio().stop(); }

    StudioModel& model() { return f.model->studio(); }
    FCPButton* button(const char* name) const { return bar->button(QString::fromLatin1(name)); }

    // Presses Tab until target has the focus; false when it never comes.
    bool tabTo(QWidget* target)
    {
        for (int n = 0; n < 80; ++n)
            if (tab(window) == target)
                return true;
        return false;
    }
};

using WindowHelpers::key;

} // namespace

// ---- the library list

namespace {

// The real window on the library, with 60 sounds (the newest selected, as at start-up) and the
// focus on the list, reached by Tab.
struct LibraryWindow {
    static constexpr int count = 60;
    LibraryFixture::Model f{LibraryFixture::numbered(count), 1};
    MainWindow window{*f.model, new ContentView(*f.model)};
    LibraryView* library = nullptr;
    QListView* list = nullptr;

    LibraryWindow()
    {
        open(window);
        library = qobject_cast<LibraryView*>(window.content()->screen());
        if (!library)
            return;
        list = library->list();
        for (int n = 0; n < 40 && QApplication::focusWidget() != list; ++n)
            tab(window);
    }

    QUuid id(int row) const { return library->listModel()->itemAt(row).id; }
    QSet<QUuid> ids(const QList<int>& rows) const
    {
        QSet<QUuid> out;
        for (int row : rows)
            out.insert(id(row));
        return out;
    }
    QRect rowRect(int row) const { return list->visualRect(library->listModel()->index(row)); }
    bool inView(int row) const { return list->viewport()->rect().contains(rowRect(row)); }
    // Whether the row shows on the theme's tint, as a clicked row does: the colour of its right
    // end, clear of the ring's edge, against the tint.
    bool highlighted(const QImage& image, int row) const
    {
        const QRect r = rowRect(row);
        const QRect box(r.right() - 40, r.center().y() - 4, 24, 8);
        const QColor seen = Ink::commonColour(image, Ink::scaled(Ink::boxIn(const_cast<MainWindow&>(window), list->viewport(), box)));
        return FocusRings::difference(seen.rgb(), ThemeStore::shared().theme().tint.rgb()) <= 40;
    }
    // Whether the row's top edge (away from the list's own ring) shows the focus ring.
    bool ringed(const QImage& image, int row) const
    {
        const QRect r = rowRect(row);
        const QRect box(r.right() - 60, r.top() + 2, 40, 2);
        const QColor seen = Ink::commonColour(image, Ink::scaled(Ink::boxIn(const_cast<MainWindow&>(window), list->viewport(), box)));
        const bool dark = ThemeStore::isDarkPalette(list->palette());
        return FocusRings::difference(seen.rgb(), FocusRing::colour(dark).rgb()) <= 40;
    }
};

} // namespace

// Catches a list that followed only the pointer (Down, Down, Return left the editor on the same
// sound and no row lit up): each key moves or extends the selection as the matching click does,
// the editor follows (the several-sounds panel for more than one), the keys' row is lit like a
// clicked one and scrolled into view.
TEST(LibraryKeys, ArrowsSelectExtendAndOpenAsClicksDo)
{
    LibraryWindow w;
    ASSERT_TRUE(w.library);
    ASSERT_EQ(QApplication::focusWidget(), w.list) << "Tab never reached the list";
    ASSERT_EQ(w.f.model->multi(), w.ids({0}));
    auto* editor = qobject_cast<EditorView*>(w.library->editor());
    ASSERT_TRUE(editor);
    const int page = std::max(1, w.list->viewport()->height() / LibraryRowDelegate::rowHeight - 1);
    constexpr int last = LibraryWindow::count - 1;
    ASSERT_LT(3 * page, last) << "the window shows too many rows for paging";
    const auto range = [](int from, int to) {
        QList<int> rows;
        for (int row = from; row <= to; ++row)
            rows << row;
        return rows;
    };

    constexpr int several = -1; // the editor shows the several-sounds panel
    const struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        int current;
        QList<int> selected;
        int shown;
    } steps[] = {
        {Qt::Key_Down, {}, 1, {1}, 1},
        {Qt::Key_Down, {}, 2, {2}, 2},
        {Qt::Key_Up, {}, 1, {1}, 1},
        {Qt::Key_End, {}, last, {last}, last},
        {Qt::Key_Down, {}, last, {last}, last},
        {Qt::Key_Home, {}, 0, {0}, 0},
        {Qt::Key_Up, {}, 0, {0}, 0},
        {Qt::Key_PageDown, {}, page, {page}, page},
        {Qt::Key_PageDown, {}, 2 * page, {2 * page}, 2 * page},
        {Qt::Key_PageUp, {}, page, {page}, page},
        {Qt::Key_PageUp, {}, 0, {0}, 0},
        {Qt::Key_Down, Qt::ShiftModifier, 1, {0, 1}, several},
        {Qt::Key_Down, Qt::ShiftModifier, 2, {0, 1, 2}, several},
        {Qt::Key_Up, Qt::ShiftModifier, 1, {0, 1}, several},
        {Qt::Key_Down, {}, 2, {2}, 2},
        {Qt::Key_Down, Qt::ControlModifier, 3, {2}, 2},
        {Qt::Key_Space, Qt::ControlModifier, 3, {2, 3}, several},
        {Qt::Key_Space, Qt::ControlModifier, 3, {2}, 2},
        {Qt::Key_Return, {}, 3, {3}, 3},
        {Qt::Key_Enter, Qt::KeypadModifier, 3, {3}, 3},
        {Qt::Key_End, Qt::ShiftModifier, last, range(3, last), several},
        {Qt::Key_Home, {}, 0, {0}, 0},
    };
    for (const Step& step : steps) {
        const std::string what = QKeySequence(step.key | step.modifiers.toInt()).toString().toStdString();
        key(step.key, step.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), w.list) << what;
        ASSERT_EQ(w.list->currentIndex().row(), step.current) << what;
        EXPECT_EQ(w.f.model->multi(), w.ids(step.selected)) << what;
        if (step.shown == several) {
            EXPECT_EQ(editor->page(), QStringLiteral("multi")) << what;
        } else {
            EXPECT_EQ(editor->page(), QStringLiteral("single")) << what;
            ASSERT_TRUE(w.f.model->editor().item()) << what;
            EXPECT_EQ(w.f.model->editor().item()->id, w.id(step.shown)) << what << ": the editor did not follow";
        }
        EXPECT_TRUE(w.inView(step.current)) << what << ": the row is out of view";
        const QImage image = Ink::render(w.window);
        EXPECT_TRUE(step.selected.contains(step.current) || w.ringed(image, step.current))
            << what << ": the keys' row, left out of the selection, shows no ring";
        for (int row : {step.current - 1, step.current, step.current + 1}) {
            if (row < 0 || row > last || !w.inView(row))
                continue;
            EXPECT_EQ(w.highlighted(image, row), step.selected.contains(row)) << what << ": row " << row;
        }
    }

    // Space stays the playback's, on the focused list too.
    key(Qt::Key_Space);
    EXPECT_TRUE(w.f.model->editor().isPlaying()) << "Space did not play";
    EXPECT_EQ(w.f.model->multi(), w.ids({0}));
    key(Qt::Key_Space);
    EXPECT_FALSE(w.f.model->editor().isPlaying());
}

// Catches the Menu key opening the first row's menu whatever was chosen ("Delete" then removed a
// sound the user never picked): the Menu key and Shift+F10 open the menu of the keys' row,
// beside it, and act on what a right-click there would.
TEST(LibraryKeys, MenuKeyAndShiftF10OpenTheChosenRowsMenu)
{
    LibraryWindow w;
    ASSERT_TRUE(w.library);
    ASSERT_EQ(QApplication::focusWidget(), w.list);
    key(Qt::Key_Down);
    const QUuid first = w.id(0), second = w.id(1), third = w.id(2);
    ASSERT_EQ(w.f.model->multi(), QSet<QUuid>{second});

    const auto menuAfter = [&](int code, Qt::KeyboardModifiers modifiers) -> QMenu* {
        key(code, modifiers);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    for (const auto& [code, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                          std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        QMenu* menu = menuAfter(code, modifiers);
        ASSERT_TRUE(menu) << "no menu";
        ASSERT_FALSE(menu->actions().isEmpty());
        EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Delete"));
        // Beside the second row, not the first.
        const QRect row(w.list->viewport()->mapToGlobal(w.rowRect(1).topLeft()), w.rowRect(1).size());
        EXPECT_LE(std::abs(menu->geometry().top() - row.bottom()), 4)
            << "the menu opened at " << menu->geometry().top() << ", the row ends at " << row.bottom();
        key(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 60000));
        EXPECT_EQ(QApplication::focusWidget(), w.list);
    }

    // Delete, by keys, removes the chosen sound and only it.
    QMenu* menu = menuAfter(Qt::Key_Menu, {});
    ASSERT_TRUE(menu);
    key(Qt::Key_Down);
    ASSERT_TRUE(menu->activeAction());
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.f.library->items().size() == LibraryWindow::count - 1; }, 60000));
    const auto has = [&](const QUuid& id) {
        return std::any_of(w.f.library->items().begin(), w.f.library->items().end(),
                           [&](const SoundItem& s) { return s.id == id; });
    };
    EXPECT_FALSE(has(second));
    EXPECT_TRUE(has(first));

    // On a row of several selected sounds, the menu acts on all of them, as a right-click there.
    ASSERT_EQ(QApplication::focusWidget(), w.list);
    key(Qt::Key_Home);
    key(Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(w.f.model->multi(), (QSet<QUuid>{first, third}));
    menu = menuAfter(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Delete 2 Sounds"));
    key(Qt::Key_Escape);
}

// Pictures of the list with a row chosen by keys and a second one reached by Ctrl+Down, in
// light and dark.
TEST_P(FocusRingLook, LibraryListKeysPictures)
{
    const QString suffix = GetParam() ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
    LibraryWindow w;
    ASSERT_TRUE(w.library);
    ASSERT_EQ(QApplication::focusWidget(), w.list);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    ASSERT_TRUE(waitUntilStill(w.window));
    ASSERT_TRUE(shoot(w.list->parentWidget(), QStringLiteral("library-keys-selected") + suffix));
    key(Qt::Key_Down, Qt::ControlModifier);
    ASSERT_TRUE(waitUntilStill(w.window));
    ASSERT_TRUE(shoot(w.list->parentWidget(), QStringLiteral("library-keys-current") + suffix));
    key(Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntilStill(w.window));
    ASSERT_TRUE(shoot(&w.window, QStringLiteral("library-keys-extended") + suffix));
}

// ---- the Studio's keys

// Catches the toolbar the keyboard never reached (its buttons took no focus): Tab from the
// Studio stops at the tools, the transport, the panel switches, Share and More, each with its
// ring; Return and Enter press the focused one, and Space still starts the playback without
// pressing it.
TEST(StudioKeys, TabReachesTheToolbarReturnPressesSpacePlays)
{
    StudioWindow s;
    ASSERT_TRUE(s.studio && s.bar);
    ASSERT_FALSE(s.model().isEmpty());
    const char* names[] = {"Pointer", "Blade", "Start", "Play", "Inspector", "Sounds", "Share", "More"};
    QSet<QWidget*> wanted;
    for (const char* name : names)
        wanted.insert(s.button(name));
    QSet<QWidget*> reached;
    for (int n = 0; n < 80 && reached.size() < wanted.size(); ++n) {
        QWidget* focus = tab(s.window);
        if (!wanted.contains(focus) || reached.contains(focus))
            continue;
        reached.insert(focus);
        const FocusRings::Ring ring = FocusRings::ringOf(s.window, focus);
        EXPECT_TRUE(ring.meetsThreeToOne()) << FocusRings::nameOf(focus) << ": " << ring.describe();
    }
    for (const char* name : names)
        EXPECT_TRUE(reached.contains(s.button(name))) << name << " is never reached by Tab";

    struct Case {
        const char* button;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool()> done;
    };
    StudioLayout& layout = s.studio->layoutState();
    const bool expanded = layout.expanded();
    const Case cases[] = {
        {"Blade", Qt::Key_Return, {}, [&] { return s.model().tool() == StudioModel::Tool::scissors; }},
        {"Pointer", Qt::Key_Enter, Qt::KeypadModifier, [&] { return s.model().tool() == StudioModel::Tool::pointer; }},
        {"More", Qt::Key_Return, {}, [&] { return layout.expanded() != expanded; }},
        {"More", Qt::Key_Return, {}, [&] { return layout.expanded() == expanded; }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(s.tabTo(s.button(c.button))) << c.button;
        key(c.key, c.modifiers);
        EXPECT_TRUE(c.done()) << c.button << " was not pressed by its key";
    }

    // Space on a focused switch plays the mix and leaves the switch alone.
    ASSERT_TRUE(s.tabTo(s.button("Inspector")));
    const bool inspector = layout.showInspector();
    key(Qt::Key_Space);
    EXPECT_EQ(layout.showInspector(), inspector) << "Space pressed the focused button";
    EXPECT_TRUE(s.model().isRendering() || s.model().isPlaying()) << "Space did not start the playback";
    EXPECT_EQ(QApplication::focusWidget(), s.button("Inspector"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.model().isRendering(); }, 60000));
    if (s.model().isPlaying()) { // where the machine has a sound output
        key(Qt::Key_Space);
        EXPECT_FALSE(s.model().isPlaying());
        EXPECT_EQ(layout.showInspector(), inspector);
    }
}

// Catches a panel that closed itself once its work was done but counted as open until it was
// deleted later: a press of Share in between only closed it again, and no panel came.
TEST(StudioKeys, ShareRightAfterThePanelClosedItselfOpensItAgain)
{
    StudioWindow s;
    ASSERT_TRUE(s.studio && s.bar);
    s.bar->toggleShare();
    const QPointer<QWidget> first = s.bar->sharePopup();
    ASSERT_TRUE(first && first->isVisible());
    auto* panel = first->findChild<StudioShare*>();
    ASSERT_TRUE(panel && panel->onClose);
    panel->onClose(); // as once its mix is added or shared
    ASSERT_TRUE(first) << "the closed panel is deleted only later";
    s.bar->toggleShare();
    ASSERT_TRUE(s.bar->sharePopup()) << "Share only closed the closed panel again";
    EXPECT_NE(s.bar->sharePopup(), first.data());
    EXPECT_TRUE(s.bar->sharePopup()->isVisible());
}

// Catches a mix that could not leave the Studio without the mouse: Return on Share opens the
// panel with the focus in its name, the arrow keys walk its items and Return adds the mix to the
// library; then Share… opens the menu, where the arrows and Return save a copy.
TEST(StudioKeys, AMixGoesToTheLibraryAndIsSavedAsACopyByKeysAlone)
{
    StudioWindow s;
    ASSERT_TRUE(s.studio && s.bar);
    FCPButton* shareButton = s.button("Share");
    ASSERT_TRUE(s.tabTo(shareButton));
    key(Qt::Key_Return);
    ASSERT_TRUE(s.bar->sharePopup() && s.bar->sharePopup()->isVisible());
    auto* panel = s.bar->sharePopup()->findChild<StudioShare*>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(QApplication::focusWidget(), panel->nameField()) << "the panel opens in its first field";
    // Each item the arrows stop at shows where the focus is.
    const auto downTo = [&](QWidget* target) {
        for (int n = 0; n < 12 && QApplication::focusWidget() != target; ++n) {
            key(Qt::Key_Down);
            QWidget* focus = QApplication::focusWidget();
            const FocusRings::Ring ring = FocusRings::ringOf(*focus->window(), focus);
            EXPECT_TRUE(ring.meetsThreeToOne()) << FocusRings::nameOf(focus) << ": " << ring.describe();
        }
        return QApplication::focusWidget() == target;
    };
    ASSERT_TRUE(downTo(panel->addButton())) << "Down never reached " << FocusRings::nameOf(panel->addButton());
    const qsizetype before = s.f.library->items().size();
    // Space plays here too, and presses nothing.
    key(Qt::Key_Space);
    EXPECT_TRUE(s.model().isRendering() || s.model().isPlaying()) << "Space did not start the playback";
    EXPECT_EQ(QApplication::focusWidget(), panel->addButton());
    EXPECT_TRUE(s.bar->sharePopup()) << "Space pressed Add to My Library";
    s.model().stop();
    QTest::qWait(50);
    EXPECT_EQ(s.f.library->items().size(), before) << "Space pressed Add to My Library";
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.f.library->items().size() == before + 1; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.bar->sharePopup(); }, 60000));
    EXPECT_EQ(QApplication::focusWidget(), shareButton) << "the focus goes back to Share";

    key(Qt::Key_Return);
    ASSERT_TRUE(s.bar->sharePopup());
    panel = s.bar->sharePopup()->findChild<StudioShare*>();
    ASSERT_TRUE(downTo(panel->shareButton()));
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<SharePicker*>(QApplication::activePopupWidget()) != nullptr; }, 60000));
    auto* picker = qobject_cast<SharePicker*>(QApplication::activePopupWidget());
    for (int n = 0; n < 6 && !(picker->activeAction() && picker->activeAction()->text().startsWith(QStringLiteral("Save a Copy"))); ++n)
        key(Qt::Key_Down);
    ASSERT_TRUE(picker->activeAction());
    ASSERT_EQ(picker->activeAction()->text(), QStringLiteral("Save a Copy\u2026"));

    // The file dialog, typed into as well.
    const QString target = s.f.dir.filePath(QStringLiteral("Kept mix.wav"));
    bool typed = false;
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || typed)
            return;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name)
            return;
        typed = true;
        // The dialog is the toolkit's own; the path is put in as a whole, out of its completer's way.
        name->setText(target);
        QTest::keyClick(name, Qt::Key_Return);
        if (dialog->isVisible())
            dialog->reject(); // never left open: the test fails below instead of waiting
    });
    typist.start(20);
    key(Qt::Key_Return);
    typist.stop();
    EXPECT_TRUE(typed) << "no file dialog";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(target).size() > 0; }, 60000));
}

// Pictures of the Studio's toolbar with the keyboard on a plain button and on Share, in light
// and dark, and of the share panel with the focus on its main action.
TEST_P(FocusRingLook, StudioToolbarFocusPictures)
{
    const QString suffix = GetParam() ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
    StudioWindow s;
    ASSERT_TRUE(s.studio && s.bar);
    for (const char* name : {"Blade", "Sounds", "Share"}) {
        ASSERT_TRUE(s.tabTo(s.button(name))) << name;
        ASSERT_TRUE(waitUntilStill(s.window));
        ASSERT_TRUE(shoot(s.bar, QStringLiteral("studio-toolbar-focus-") + QString::fromLatin1(name).toLower() + suffix));
    }
    key(Qt::Key_Return);
    ASSERT_TRUE(s.bar->sharePopup());
    auto* panel = s.bar->sharePopup()->findChild<StudioShare*>();
    for (int n = 0; n < 12 && QApplication::focusWidget() != panel->addButton(); ++n)
        key(Qt::Key_Down);
    ASSERT_TRUE(waitUntilStill(s.window));
    ASSERT_TRUE(shoot(s.bar->sharePopup(), QStringLiteral("studio-share-focus") + suffix));
    key(Qt::Key_Escape);
}

INSTANTIATE_TEST_SUITE_P(Window, FocusRingLook, ::testing::Values(false, true), appearanceName);
