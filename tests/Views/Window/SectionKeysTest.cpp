#include "Core/App/AppModel.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Studio/StudioModel.h"
#include "Views/ContentView.h"
#include "Views/MainWindow.h"
#include "Views/SegmentedControl.h"
#include "Views/Studio/SoundRowList.h"
#include "Views/Studio/StudioBrowser.h"
#include "Views/Studio/StudioInspector.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/StudioToolbar.h"
#include "Views/Studio/StudioView.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "Views/Window/FocusRings.h"
#include "Views/Window/LibraryFixture.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

// The main window's sections by keys alone: the section picker leads out of the Studio both
// ways and into any section, and the Studio's keys leave the toolbar's controls their own.

namespace {

// The real window, with one sound of the library on the Studio's timeline and the playhead inside it.
struct SectionWindow {
    LibraryFixture::Model f{LibraryFixture::numbered(3), 3};
    MainWindow window{*f.model, new ContentView(*f.model)};
    SegmentedControl* picker = window.content()->sectionPicker();

    SectionWindow()
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return;
        f.model->addToStudio(f.library->items().first(), 0.0, 0, std::nullopt, EffectSettings());
        if (QTest::qWaitFor([&] { return !f.model->studio().isEmpty(); }, 60000))
            f.model->studio().seek(0.5);
    }
    ~SectionWindow() { f.model->studio().stop(); }

    StudioModel& studio() { return f.model->studio(); }
    StudioView* studioView() const { return qobject_cast<StudioView*>(window.content()->screen()); }
    void key(int code, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &window, Qt::Key(code), modifiers);
    }
    bool tabTo(QWidget* target)
    {
        for (int n = 0; n < 100 && QApplication::focusWidget() != target; ++n)
            key(Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    }
    bool onStudio()
    {
        return QTest::qWaitFor([&] { return studioView() && studioView()->isVisible(); }, 60000);
    }
    QAbstractButton* signIn() const
    {
        for (auto* button : window.findChildren<GlassButton*>())
            if (button->text() == QStringLiteral("Sign In") && button->isVisible())
                return button;
        return nullptr;
    }
};

} // namespace

// Catches the key trap of the Studio (Left and Right on the focused picker moved the playhead and
// left the section on Studio, Return on the picker did nothing, so "Create with AI" and the
// toolbar's Sign In could not be reached by keys): a table of focused control, key and what
// follows, walked in order through the real window.
TEST(SectionKeys, TheKeyboardLeavesTheStudioBothWaysAndReachesEveryControl)
{
    SectionWindow w;
    ASSERT_TRUE(w.window.isActiveWindow());
    ASSERT_TRUE(w.tabTo(w.picker)) << "the picker is never reached by Tab";
    const auto section = [&](AppSection s) { return [&w, s] { return w.f.model->section() == s; }; };
    const auto stays = [&](AppSection s) {
        return [&w, s] { return w.f.model->section() == s && QApplication::focusWidget() == w.picker; };
    };
    struct Row {
        const char* where;
        std::function<void()> focus; // puts the focus where the row says (nothing: where it is)
        int key;
        std::function<bool()> follows;
        const char* what;
    };
    const auto onPicker = [&] { w.picker->setFocus(Qt::TabFocusReason); };
    const Row rows[] = {
        {"picker on Library", onPicker, Qt::Key_Right, stays(AppSection::find), "Discover, the picker keeps the focus"},
        {"picker on Discover", {}, Qt::Key_Right, stays(AppSection::studio), "Studio"},
        {"picker on Studio", {}, Qt::Key_Right, stays(AppSection::generate), "Create with AI, the playhead stays"},
        {"picker on Create with AI", {}, Qt::Key_Left, stays(AppSection::studio), "back to the Studio"},
        {"picker on Studio", {}, Qt::Key_Left, stays(AppSection::find), "Discover, the playhead stays"},
        {"picker on Discover", {}, Qt::Key_Left, stays(AppSection::library), "Library"},
        {"picker on Library", {}, Qt::Key_Right, stays(AppSection::find), "Discover again"},
        {"picker on Discover", {}, Qt::Key_Right, stays(AppSection::studio), "Studio again"},
        {"picker on Studio", {}, Qt::Key_Return,
         [&] {
             return section(AppSection::studio)() && w.studioView() && w.studioView()->isAncestorOf(QApplication::focusWidget());
         },
         "the focus goes into the Studio"},
    };
    for (const Row& row : rows) {
        if (row.focus)
            row.focus();
        if (w.f.model->section() == AppSection::studio) {
            ASSERT_TRUE(w.onStudio());
        }
        const double playhead = w.studio().playhead();
        w.key(row.key);
        ASSERT_TRUE(QTest::qWaitFor(row.follows, 5000)) << row.where << ", " << QKeySequence(row.key).toString().toStdString()
                                                        << ": not " << row.what << " (section "
                                                        << toString(w.f.model->section()).toStdString() << ", focus "
                                                        << FocusRings::nameOf(QApplication::focusWidget()) << ")";
        EXPECT_DOUBLE_EQ(w.studio().playhead(), playhead) << row.where << ": the key moved the playhead";
    }

    // From inside the Studio, Tab reaches the toolbar's Sign In, and Return presses it once (the
    // Studio does not take the key); Space plays wherever the focus is outside a text field.
    ASSERT_TRUE(w.onStudio());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.signIn() != nullptr; }, 60000)) << "no Sign In";
    QAbstractButton* signIn = w.signIn();
    ASSERT_TRUE(w.tabTo(signIn)) << "Sign In is never reached by Tab from the Studio";
    int presses = 0;
    QObject::connect(signIn, &QAbstractButton::clicked, signIn, [&presses] { ++presses; });
    w.key(Qt::Key_Return);
    EXPECT_EQ(presses, 1) << "Return on Sign In did not press it once";
    if (QWidget* sheet = QApplication::activeModalWidget())
        sheet->close();
    ASSERT_TRUE(w.tabTo(w.picker));
    w.key(Qt::Key_Space);
    EXPECT_TRUE(w.studio().isRendering() || w.studio().isPlaying()) << "Space on the picker did not play";
    w.studio().stop();
    w.key(Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor(section(AppSection::generate))) << "Create with AI is not reached from the Studio";
}

// Catches a Studio whose window-wide keys took what the focused control uses: on the focused
// sounds list Home, End and the arrows move its row, not the playhead; on a focused toolbar
// button of the Studio, where no arrow is used, Left still moves the playhead.
TEST(SectionKeys, TheStudioLeavesAFocusedControlItsKeys)
{
    SectionWindow w;
    w.f.model->setSection(AppSection::studio);
    ASSERT_TRUE(w.onStudio());
    StudioView* studio = w.studioView();
    studio->browser()->setTab(0);
    SoundRowList* list = studio->browser()->list();
    ASSERT_TRUE(w.tabTo(list));
    struct Row {
        QWidget* focus;
        int key;
        int row;         // the list's chosen row after the key, -2 when not checked
        double playhead; // after the key
    };
    FCPButton* blade = studio->toolbar()->button(QStringLiteral("Blade"));
    const Row rows[] = {
        {list, Qt::Key_Down, 1, 0.5}, {list, Qt::Key_End, 2, 0.5},  {list, Qt::Key_Home, 0, 0.5},
        {list, Qt::Key_Up, 0, 0.5},   {blade, Qt::Key_Left, -2, 0.4}, {blade, Qt::Key_Home, -2, 0.0},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(w.tabTo(r.focus));
        w.key(r.key);
        const std::string what = FocusRings::nameOf(r.focus) + " " + QKeySequence(r.key).toString().toStdString();
        if (r.row != -2) {
            EXPECT_EQ(list->currentRow(), r.row) << what;
        }
        EXPECT_NEAR(w.studio().playhead(), r.playhead, 1e-9) << what;
        EXPECT_EQ(QApplication::focusWidget(), r.focus) << what;
    }
}

// Pictures of the Studio with the keyboard on the section picker, on a row of the sounds list and
// in the inspector's Starts field, in light and dark.
class SectionKeysLook : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ThemeStore::shared().setAppearance(GetParam() ? Appearance::dark : Appearance::light);
        AppPalette::follow(ThemeStore::shared());
    }
};

TEST_P(SectionKeysLook, StudioFocusPictures)
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    QDir().mkpath(folder);
    const QString suffix = GetParam() ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
    SectionWindow w;
    w.f.model->setSection(AppSection::studio);
    ASSERT_TRUE(w.onStudio());
    StudioView* studio = w.studioView();
    studio->browser()->setTab(0);
    w.studio().setSelected(w.studio().tracks().first().clips.first().id);
    const auto shoot = [&](QWidget* focus, const char* name) {
        ASSERT_TRUE(w.tabTo(focus)) << name;
        if (qobject_cast<SoundRowList*>(focus))
            w.key(Qt::Key_Down);
        ASSERT_TRUE(waitUntilStill(w.window)) << name;
        EXPECT_EQ(QApplication::focusWidget(), focus) << name << " lost the focus";
        ASSERT_TRUE(w.window.grab().save(folder + QStringLiteral("/studio-keys-") + QString::fromLatin1(name) + suffix));
    };
    shoot(w.picker, "picker");
    shoot(studio->browser()->list(), "list-row");
    shoot(studio->inspector()->startsField(), "starts-field");
}

std::string lookName(const ::testing::TestParamInfo<bool>& param)
{
    return param.param ? "Dark" : "Light";
}

INSTANTIATE_TEST_SUITE_P(Window, SectionKeysLook, ::testing::Values(false, true), lookName);
