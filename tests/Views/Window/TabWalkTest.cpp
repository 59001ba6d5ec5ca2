#include "Core/App/AppModel.h"
#include "Core/Editor/EditorModel.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Search/OnlinePreviewer.h"
#include "Core/Studio/StudioModel.h"
#include "Views/ContentView.h"
#include "Views/Discover/DiscoverView.h"
#include "Views/MainWindow.h"
#include "Views/SettingsView.h"
#include "Views/Studio/StudioView.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Window/FocusRings.h"
#include "Views/Window/LibraryFixture.h"
#include "Views/Window/ScreenWindows.h"
#include "Views/Window/WindowHelpers.h"
#include "support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

// Tab walked round every screen of the real windows, by real key presses: each stop is a
// control that shows where the focus is, with the shared ring at 3:1, never a scroller (a page
// that shows nothing while it has the focus) and never a control the user cannot see.

namespace {

using namespace ScreenWindows;

QString shotFolder()
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    QDir().mkpath(folder);
    return folder;
}

// What is wrong with a stop: a scroller, a control out of sight, a missing or faint ring.
std::optional<std::string> fault(QWidget& window, QWidget* focus)
{
    // A page of controls, where Tab goes on to what it holds (a scroll view that is a control
    // itself, the waveform, has keys of its own and shows the ring).
    if (auto* area = qobject_cast<QScrollArea*>(focus); area && area->widget()) {
        const QList<QWidget*> inside = area->widget()->findChildren<QWidget*>();
        if (std::any_of(inside.begin(), inside.end(), [](QWidget* w) { return w->focusPolicy() & Qt::TabFocus; }))
            return "a scroller takes the focus";
    }
    if (!focus->isVisible() || focus->visibleRegion().isEmpty())
        return "the focus is on a control that cannot be seen";
    const FocusRings::Ring ring = FocusRings::ringOf(window, focus);
    if (!ring.meetsThreeToOne())
        return ring.describe();
    return std::nullopt;
}

// One round of Tab through a window, from where its focus is until a stop comes again.
struct Walk {
    qsizetype stops = 0;
    bool reached = false; // a stop mustReach accepts
    QStringList failures; // the stops that show no ring, and a Tab that left the window
};

// judged: the stops whose ring is looked at (all when null).
Walk walkRound(QWidget& window, const QString& name, const std::function<bool(QWidget*)>& mustReach,
               const std::function<bool(QWidget*)>& judged = {})
{
    Walk walk;
    QList<QWidget*> stops;
    for (int n = 0; n < 160; ++n) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from && from->window() == &window ? from : &window, Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != &window) {
            walk.failures << QStringLiteral("%1: Tab %2 left the window").arg(name).arg(n + 1);
            break;
        }
        if (stops.contains(focus))
            break; // round once
        stops << focus;
        walk.reached = walk.reached || mustReach(focus);
        if (judged && !judged(focus))
            continue;
        if (const auto why = fault(window, focus))
            walk.failures << QStringLiteral("%1: Tab %2: %3: %4")
                                 .arg(name)
                                 .arg(n + 1)
                                 .arg(QString::fromStdString(FocusRings::nameOf(focus)), QString::fromStdString(*why));
    }
    walk.stops = stops.size();
    return walk;
}

class TabWalk : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ThemeStore::shared().setAppearance(GetParam() ? Appearance::dark : Appearance::light);
        AppPalette::follow(ThemeStore::shared());
    }
    void TearDown() override { ThemeStore::shared().setAppearance(Appearance::light); }
};

std::string appearanceName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Dark" : "Light";
}

} // namespace

// Catches stops that show no focus (a scroller, a preview button, a theme swatch), stops on
// controls out of sight, and a screen the walk never gets into: Tab goes round each screen of
// the main window and the settings window until the focus comes back to where it started.
TEST_P(TabWalk, EveryStopOfEveryScreenShowsTheRing)
{
    Windows s;
    ASSERT_TRUE(Windows::open(*s.window));
    // The first sound is open in the editor beside the list: its analysis, drawn when it comes,
    // must not land between the pictures a ring is found in.
    const EditorModel& editor = s.f.model->editor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.analysis().isLoading() && !editor.isListening(); }, 60000));
    QStringList failures;
    for (const Screen& screen : screens) {
        QWidget* window = screen.show(s);
        ASSERT_TRUE(window) << screen.name << " did not show";
        ASSERT_TRUE(Windows::open(*window)) << screen.name;
        ASSERT_TRUE(waitUntilStill(*window)) << screen.name;
        const Walk walk = walkRound(*window, screen.name, screen.mustReach);
        failures << walk.failures;
        EXPECT_GT(walk.stops, 3) << screen.name;
        EXPECT_TRUE(walk.reached) << screen.name << ": the walk never reached the stop it must have";
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " stops:\n" << failures.join(u'\n').toStdString();
}

// Catches a sheet's field that shows no ring (the Client ID field of "Set Up Google Sign-In", its
// frame taken off in its capsule, showed only its caret) and a link whose focus frame hardly
// shows ("Back"): Tab goes round the sheets over the main window, and each field and link it
// stops at shows the shared ring at 3:1, as the framed ones do.
TEST_P(TabWalk, EveryFieldOfTheSignInSheetsShowsTheRing)
{
    struct SheetCase {
        const char* name;
        ContentView::Sheet sheet;
        std::function<void(AppModel&, bool)> show;
        const char* press; // a button pressed first, to the page with the field
        const char* mustReach;
    };
    const SheetCase sheets[] = {
        {"Sign In", ContentView::Sheet::login, [](AppModel& m, bool on) { m.setShowingLogin(on); }, "withEmail", "email"},
        {"Set Up Google Sign-In", ContentView::Sheet::googleSetup,
         [](AppModel& m, bool on) { m.setShowingGoogleSetup(on); }, nullptr, "clientID"},
    };
    Windows s;
    ASSERT_TRUE(Windows::open(*s.window));
    QStringList failures;
    for (const SheetCase& c : sheets) {
        c.show(*s.f.model, true);
        QDialog* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = s.window->content()->sheet(c.sheet)) && sheet->isActiveWindow(); }, 60000))
            << c.name << " did not show";
        if (c.press) {
            auto* button = sheet->findChild<QAbstractButton*>(QLatin1String(c.press));
            ASSERT_TRUE(button) << c.name;
            button->click();
        }
        ASSERT_TRUE(waitUntilStill(*sheet)) << c.name;
        const Walk walk = walkRound(
            *sheet, c.name, [&](QWidget* w) { return w->objectName() == QLatin1String(c.mustReach); },
            [](QWidget* w) {
                const auto* button = qobject_cast<QPushButton*>(w);
                return qobject_cast<QLineEdit*>(w) != nullptr || (button && button->isFlat());
            });
        failures << walk.failures;
        EXPECT_GE(walk.stops, 3) << c.name;
        EXPECT_TRUE(walk.reached) << c.name << ": the walk never reached " << c.mustReach;
        // Pictures of a field's ring and a link's, to look at.
        const char* shown = c.sheet == ContentView::Sheet::googleSetup ? c.mustReach : "back";
        sheet->findChild<QWidget*>(QLatin1String(shown))->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(waitUntilStill(*sheet));
        EXPECT_TRUE(sheet->grab().save(shotFolder() + QStringLiteral("/%1-focus-%2.png")
                                                          .arg(QLatin1String(c.sheet == ContentView::Sheet::googleSetup
                                                                                 ? "google-setup-field" : "login-back"),
                                                               GetParam() ? QStringLiteral("dark") : QStringLiteral("light"))));
        c.show(*s.f.model, false);
        ASSERT_TRUE(waitUntil([&] { return !s.window->content()->sheet(c.sheet); }, 60000)) << c.name << " stayed";
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " stops:\n" << failures.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Window, TabWalk, ::testing::Values(false, true), appearanceName);

// Catches a ring that stands out in one theme only: the theme swatches (the chosen one, with its
// own ring in the tint, and another) and a result's preview button show the ring at 3:1 in every
// theme, light and dark. Writes pictures of both in light and dark (aurora).
TEST(TabWalkRings, SwatchesAndPreviewButtonsInEveryTheme)
{
    Windows s;
    ThemeStore& store = ThemeStore::shared();
    AppPalette::follow(store);
    ASSERT_TRUE(Windows::open(*s.window));
    QWidget* discover = screens[1].show(s);
    ASSERT_TRUE(discover);
    QWidget* settings = screens[4].show(s);
    ASSERT_TRUE(Windows::open(*settings));
    QAbstractButton* preview = nullptr;
    for (auto* button : s.window->findChildren<QAbstractButton*>(QStringLiteral("preview")))
        if (button->isVisible() && !preview)
            preview = button;
    ASSERT_TRUE(preview);
    const QList<SettingsView::Swatch*> swatches = s.settings->view()->swatches();

    QStringList failures;
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        store.setAppearance(appearance);
        const QString look = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const AppTheme& theme : AppTheme::all()) {
            store.setThemeID(theme.id);
            const qsizetype chosen = std::find_if(swatches.begin(), swatches.end(),
                                                  [&](auto* w) { return w->theme().id == theme.id; })
                - swatches.begin();
            for (SettingsView::Swatch* swatch : {swatches.at(chosen), swatches.at((chosen + 1) % swatches.size())}) {
                ASSERT_TRUE(Windows::open(*settings));
                swatch->setFocus(Qt::TabFocusReason);
                const FocusRings::Ring ring = FocusRings::ringOf(*settings, swatch);
                if (!ring.meetsThreeToOne())
                    failures << QStringLiteral("%1 %2: swatch %3%4: %5")
                                    .arg(look, theme.id, swatch->theme().id,
                                         swatch->isSelected() ? QStringLiteral(" (chosen)") : QString(),
                                         QString::fromStdString(ring.describe()));
                if (theme.id == AppTheme::aurora().id && swatch->isSelected()) {
                    EXPECT_TRUE(settings->grab().save(shotFolder() + QStringLiteral("/settings-swatch-focus-%1.png").arg(look)));
                }
            }
            ASSERT_TRUE(Windows::open(*s.window));
            preview->setFocus(Qt::TabFocusReason);
            const FocusRings::Ring ring = FocusRings::ringOf(*s.window, preview);
            if (!ring.meetsThreeToOne())
                failures << QStringLiteral("%1 %2: preview button: %3").arg(look, theme.id, QString::fromStdString(ring.describe()));
            if (theme.id == AppTheme::aurora().id) {
                EXPECT_TRUE(s.window->grab().save(shotFolder() + QStringLiteral("/discover-preview-focus-%1.png").arg(look)));
            }
        }
    }
    store.setAppearance(Appearance::light);
    store.setThemeID(AppTheme::aurora().id);
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " rings:\n" << failures.join(u'\n').toStdString();
}
