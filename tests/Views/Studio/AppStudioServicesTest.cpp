/*
 * Drives the real Studio screen over a real AppModel and LibraryStore, all kept in a temporary
 * folder. A generated tone is imported first, so the browser has a row to offer; a mouse click on
 * that row's add spot then travels through the screen's services into the app's StudioModel, where
 * the test reads the clip back.
 */
#include "Core/App/AppModel.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Studio/StudioModel.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Views/Studio/AppStudioServices.h"
#include "Views/Studio/SoundRowList.h"
#include "Views/Studio/StudioBrowser.h"
#include "Views/Studio/StudioView.h"
#include "support/AudioFixtures.h"
#include "support/Coro.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// Catches the screen not reaching the program's own model: a library sound added from the
// browser becomes a clip at the playhead in the app model's Studio.
TEST(AppStudioServices, BrowserAddsALibrarySoundToTheStudio)
{
    QTemporaryDir home;
    UserDefaults defaults(home.path() + QStringLiteral("/defaults.ini"));
    ManualClock clock;
    auto library = std::make_unique<LibraryStore>(home.path() + QStringLiteral("/Library"));
    AppModel::Services services;
    services.defaults = &defaults;
    services.clock = &clock;
    services.loadSoundIndex = false;
    auto app = std::make_unique<AppModel>(library.get(), services);
    const QString wav = AudioFixtures::tone(home.path(), 48000, 2, 48000);
    const SoundItem item = await(library->importFile(wav, SoundOrigin::imported));

    {
        // The inner scope destroys the screen before the app model it was built on is reset below.
        std::unique_ptr<StudioView> screen(makeStudioScreen(*app));
        StudioView& view = *screen;
        view.resize(1180, 740);
        view.show();
        QApplication::processEvents();
        // Moved off zero before the click, so an offset of 2.5 can only come from the playhead.
        app->studio().seek(2.5);
        view.browser()->setTab(0);
        SoundRowList* list = view.browser()->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->addRect(0).center());
        ASSERT_FALSE(app->studio().isEmpty());
        const StudioModel::Clip clip = app->studio().tracks()[0].clips[0];
        EXPECT_DOUBLE_EQ(clip.offset, 2.5);
        EXPECT_EQ(clip.name, item.name);
        EXPECT_EQ(app->studio().selected(), clip.id);
        QTest::qWait(100);
    }
    // The app model holds a bare pointer to the library, so it goes first.
    app.reset();
    library.reset();
}
