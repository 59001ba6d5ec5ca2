#include "Views/ContentView.h"
#include "Views/MainWindow.h"
#include "Views/SettingsView.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Window/LibraryFixture.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

// Pictures of the windows for people to look at, in light and dark, written to
// <build>/screenshots: each section of the main window at 1180 x 740, the library with 20 sounds
// and with none, the editor with a sound open, and the settings.

namespace {

QString shotFolder()
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    QDir().mkpath(folder);
    return folder;
}

void shoot(QWidget* w, const QString& name, bool dark)
{
    QTest::qWait(30);
    QCoreApplication::processEvents();
    const QString path = shotFolder() + u'/' + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
    ASSERT_TRUE(w->grab().save(path)) << path.toStdString();
}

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
    // The newest sound is open; let its analysis arrive before the picture.
    f.model->setSelection(f.library->items().first().id);
    QTest::qWait(1500);
    shoot(&window, QStringLiteral("library-20"), dark);
    f.model->say(QStringLiteral("Saved “Door slam” to Desktop"));
    for (AppSection s : allAppSections()) {
        f.model->setSection(s);
        shoot(&window, QStringLiteral("section-") + toString(s), dark);
    }
    f.model->setSection(AppSection::library);
    QSet<QUuid> several;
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

INSTANTIATE_TEST_SUITE_P(Appearance, Screenshots, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Dark" : "Light"; });

} // namespace
