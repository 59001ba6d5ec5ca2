#include "Core/App/AppModel.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Studio/StudioModel.h"
#include "Views/ContentView.h"
#include "Views/MainWindow.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/StudioShare.h"
#include "Views/Studio/StudioToolbar.h"
#include "Views/Studio/StudioView.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Window/FocusRings.h"
#include "Views/Window/LibraryFixture.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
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
    QTest::qWait(50);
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
        QTest::qWait(50);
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
        QTest::qWait(20);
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

// Where the keyboard goes: into the open popup (the share panel, the share menu) when there is
// one, else to the focus widget.
void key(int code, Qt::KeyboardModifiers modifiers = {})
{
    QWidget* target = QApplication::focusWidget();
    if (QWidget* popup = QApplication::activePopupWidget(); popup && (!target || target->window() != popup))
        target = popup;
    ASSERT_TRUE(target);
    QTest::keyClick(target, Qt::Key(code), modifiers);
}

} // namespace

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
        QTest::qWait(30);
        ASSERT_TRUE(shoot(s.bar, QStringLiteral("studio-toolbar-focus-") + QString::fromLatin1(name).toLower() + suffix));
    }
    key(Qt::Key_Return);
    ASSERT_TRUE(s.bar->sharePopup());
    auto* panel = s.bar->sharePopup()->findChild<StudioShare*>();
    for (int n = 0; n < 12 && QApplication::focusWidget() != panel->addButton(); ++n)
        key(Qt::Key_Down);
    QTest::qWait(30);
    ASSERT_TRUE(shoot(s.bar->sharePopup(), QStringLiteral("studio-share-focus") + suffix));
    key(Qt::Key_Escape);
}

INSTANTIATE_TEST_SUITE_P(Window, FocusRingLook, ::testing::Values(false, true), appearanceName);
