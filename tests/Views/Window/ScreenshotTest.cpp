/*
 * Opens the app's real windows over made-up sound libraries, drives them through the model and
 * saves PNG pictures of them. Both suites set the shared theme store and palette in SetUp, before
 * a test builds its window; one runs in light and dark, the other in pairs of appearance and
 * theme. A test then shows the window, waits for exposure, changes section, selection or preview
 * state, and calls shoot for each picture. No picture is compared with an earlier one: a failure
 * means a wait timed out, an expected widget or size was wrong, or a file could not be saved.
 */
#include "Core/Editor/EditorModel.h"
#include "Views/ContentView.h"
#include "Views/Discover/DiscoverView.h"
#include "Views/Editor/EditorView.h"
#include "Views/MainWindow.h"
#include "Views/SettingsView.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Window/LibraryFixture.h"
#include "Views/Window/WindowHelpers.h"
#include "support/Still.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

// Pictures of the windows for people to look at, in light and dark, written to
// <build>/screenshots: each section of the main window at 1180 x 740, the library with 20 sounds
// and with none, the editor with a sound open, and the settings.

namespace {

// The path starts from the executable's directory, not the working directory, so a program in
// build/tests writes to build/screenshots wherever it is started. A folder that already exists is
// fine for mkpath.
QString shotFolder()
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    QDir().mkpath(folder);
    return folder;
}

// An ASSERT here returns from this helper only: the test is marked failed, but its body goes on to
// the next picture. The name must be unique within a run, since "settings" in dark always becomes
// settings-dark.png and a second one would replace it.
void shoot(QWidget* w, const QString& name, bool dark)
{
    // Grabbing earlier could catch the window halfway through a change.
    ASSERT_TRUE(waitUntilStill(*w)) << name.toStdString();
    const QString path = shotFolder() + u'/' + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
    ASSERT_TRUE(w->grab().save(path)) << path.toStdString();
}

// The parameter is true for dark and false for light.
class Screenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ThemeStore::shared().setAppearance(GetParam() ? Appearance::dark : Appearance::light);
        AppPalette::follow(ThemeStore::shared());
    }
};

TEST_P(Screenshots, EverySectionAtTheDefaultSize)
{
    const bool dark = GetParam();
    LibraryFixture::Model f{LibraryFixture::numbered(20), 3};
    MainWindow window(*f.model, new ContentView(*f.model));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.size(), QSize(1180, 740));
    // The newest sound is open; its analysis arrives before the picture.
    f.model->setSelection(f.library->items().first().id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->editor().analysis().isReady(); }, 60000));
    shoot(&window, QStringLiteral("library-20"), dark);
    f.model->say(QStringLiteral("Saved “Door slam” to Desktop"));
    // A section added to allAppSections gets its picture without a change here, named after its
    // toString.
    for (AppSection s : allAppSections()) {
        f.model->setSection(s);
        shoot(&window, QStringLiteral("section-") + toString(s), dark);
    }
    // The loop leaves the window on the last section, so the library has to be brought back before
    // several sounds are selected.
    f.model->setSection(AppSection::library);
    QSet<QUuid> several;
    // Takes items 0 to 10, eleven of the 20 sounds; at() needs the library to hold at least that
    // many.
    for (int i = 0; i < 11; ++i)
        several.insert(f.library->items().at(i).id);
    f.model->setMulti(several);
    shoot(&window, QStringLiteral("editor-multi"), dark);
}

TEST_P(Screenshots, EmptyLibraryAndSettings)
{
    const bool dark = GetParam();
    LibraryFixture::Model f;
    MainWindow window(*f.model, new ContentView(*f.model));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    shoot(&window, QStringLiteral("library-empty"), dark);
    SettingsWindow settings(ThemeStore::shared(), *f.model);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    shoot(&settings, QStringLiteral("settings"), dark);
}

// The library with an Arabic name among its sounds, the editor at the top and at its tools
// (Sound, then Voice), several sounds selected, and the settings: at the smallest window and at
// the default one.
TEST_P(Screenshots, EditorAtTwoSizes)
{
    const bool dark = GetParam();
    QList<LibraryFixture::Sound> sounds = LibraryFixture::numbered(12);
    // The name is changed before the list goes to the fixture.
    sounds[1].name = QStringLiteral("صوت باب خشبي يُغلق");
    LibraryFixture::Model f{sounds, 3};
    MainWindow window(*f.model, new ContentView(*f.model));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const QSize size : {QSize(980, 640), QSize(1180, 740)}) {
        // Gives "-980x640" and "-1180x740"; without the size in the name, the second pass would
        // overwrite the pictures of the first.
        const QString tag = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        window.resize(size);
        f.model->setSelection(f.library->items().at(1).id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->editor().analysis().isReady(); }, 60000));
        shoot(&window, QStringLiteral("editor-arabic") + tag, dark);
        auto* editor = window.findChild<EditorView*>();
        ASSERT_TRUE(editor);
        // Found by object name, so renaming "toolStack" in the editor makes the next assertion
        // fail.
        auto* tools = editor->findChild<QStackedWidget*>(QStringLiteral("toolStack"));
        ASSERT_TRUE(tools);
        for (const auto tool : {EditorView::Tool::sound, EditorView::Tool::voice}) {
            editor->setTool(tool);
            // Climbs from the tools to the nearest enclosing scroll area and scrolls them into
            // view with a 20 pixel vertical margin. The break keeps outer scroll areas where they
            // are.
            for (QWidget* w = tools->parentWidget(); w; w = w->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(w)) {
                    area->ensureWidgetVisible(tools, 0, 20);
                    break;
                }
            shoot(&window, QStringLiteral("editor-") + EditorView::toString(tool).toLower() + tag, dark);
        }
        // The loop ends on Voice; going back to Sound gives the next size the same start.
        editor->setTool(EditorView::Tool::sound);
        QSet<QUuid> several;
        for (int i = 0; i < 4; ++i)
            several.insert(f.library->items().at(i).id);
        f.model->setMulti(several);
        shoot(&window, QStringLiteral("editor-multi") + tag, dark);
        // Clears the multiple selection so that the next size begins with one sound again.
        f.model->setMulti({});
    }
    SettingsWindow settings(ThemeStore::shared(), *f.model);
    settings.resize(520, settings.height());
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    shoot(&settings, QStringLiteral("settings-narrow"), dark);
}

INSTANTIATE_TEST_SUITE_P(Appearance, Screenshots, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Dark" : "Light"; });

} // namespace


namespace {

// The theme is used three ways: as the theme ID, in file names and in test names.
struct Look {
    bool dark;
    const char* theme;
};

class NarrowAndWide : public ::testing::TestWithParam<Look> {
protected:
    void SetUp() override
    {
        ThemeStore::shared().setAppearance(GetParam().dark ? Appearance::dark : Appearance::light);
        ThemeStore::shared().setThemeID(QString::fromLatin1(GetParam().theme));
        AppPalette::follow(ThemeStore::shared());
    }
    // The store is shared by the whole process and Screenshots sets only the appearance, so a
    // theme left on "sunset" would show up in its pictures too.
    void TearDown() override
    {
        ThemeStore::shared().setAppearance(Appearance::light);
        ThemeStore::shared().setThemeID(AppTheme::aurora().id);
    }
};

// The empty library, the Discover browser, and Discover results with a preview playing and then
// a failed one (its notice shown), at the smallest and the default window size.
TEST_P(NarrowAndWide, LibraryAndDiscover)
{
    const Look look = GetParam();
    LibraryFixture::Model f;
    QList<OnlineSound> found = WindowHelpers::doorResults(8);
    std::optional<QString> playing, loading;
    std::function<void()> previewChanged;
    // Turns null when the screen is destroyed, which keeps setPreview from calling back into a
    // screen that is gone.
    QPointer<QObject> previewScreen;
    // Stores both values before notifying, so the screen never reads a new playing ID beside an
    // old loading one. With no screen registered it only stores them.
    auto setPreview = [&](std::optional<QString> p, std::optional<QString> l) {
        playing = std::move(p);
        loading = std::move(l);
        if (previewScreen && previewChanged)
            previewChanged();
    };
    ContentView::Hooks hooks;
    // Replaces the Discover screen alone. The lambdas capture locals by reference, which works
    // because those are declared before the window and so outlive it.
    hooks.makeScreen = [&](AppSection section, QWidget* parent) -> QWidget* {
        if (section != AppSection::find)
            return ContentView::defaultScreen(*f.model, section, parent);
        // Nothing reaches the internet: the online search finds nothing more.
        DiscoverFlow::Services services = WindowHelpers::offlineDiscover(*f.model, &found);
        services.playingID = [&] { return playing; };
        services.loadingID = [&] { return loading; };
        // Keeps one screen and one callback; a later registration replaces the earlier one.
        services.watchPreview = [&](QObject* screen, std::function<void()> changed) {
            previewScreen = screen;
            previewChanged = std::move(changed);
        };
        return new DiscoverView(services, parent);
    };
    MainWindow window(*f.model, new ContentView(*f.model, hooks));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const QSize size : {QSize(980, 640), QSize(1180, 740)}) {
        window.resize(size);
        const QString suffix = QStringLiteral("-%1-%2").arg(size.width()).arg(QString::fromLatin1(look.theme));
        f.model->setSection(AppSection::library);
        shoot(&window, QStringLiteral("toolbar-library") + suffix, look.dark);
        f.model->setSection(AppSection::find);
        shoot(&window, QStringLiteral("discover-browse") + suffix, look.dark);
        auto* view = qobject_cast<DiscoverView*>(window.content()->screen());
        ASSERT_TRUE(view);
        view->flow().startSearch(QStringLiteral("door"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->flow().isSearching(); }, 60000));
        setPreview(QStringLiteral("s1"), std::nullopt);
        shoot(&window, QStringLiteral("discover-playing") + suffix, look.dark);
        setPreview(std::nullopt, QStringLiteral("s2"));
        shoot(&window, QStringLiteral("discover-loading") + suffix, look.dark);
        // The failure is staged: nothing is downloaded, the preview state is cleared and the
        // notice is posted directly.
        setPreview(std::nullopt, std::nullopt);
        f.model->say(QStringLiteral("Couldn't download the preview. Check your internet connection."), true);
        shoot(&window, QStringLiteral("discover-failed") + suffix, look.dark);
        f.model->setSection(AppSection::studio);
        shoot(&window, QStringLiteral("toolbar-studio") + suffix, look.dark);
    }
}

// Four looks, two sizes and six pictures per size make 48 files.
INSTANTIATE_TEST_SUITE_P(Looks, NarrowAndWide,
                         ::testing::Values(Look{false, "aurora"}, Look{true, "aurora"}, Look{false, "sunset"},
                                           Look{true, "sunset"}),
                         [](const auto& p) {
                             // Gives names such as "Dark_sunset"; GoogleTest accepts only letters,
                             // digits and underscores here, and each name must be unique.
                             return std::string(p.param.dark ? "Dark" : "Light") + "_" + p.param.theme;
                         });

} // namespace
