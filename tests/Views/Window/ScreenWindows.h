#pragma once

#include "Core/App/AppModel.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Search/OnlinePreviewer.h"
#include "Core/Studio/StudioModel.h"
#include "Views/ContentView.h"
#include "Views/Discover/DiscoverView.h"
#include "Views/MainWindow.h"
#include "Views/SettingsView.h"
#include "Views/Studio/StudioView.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Window/LibraryFixture.h"
#include "Views/Window/WindowHelpers.h"

#include <QPlainTextEdit>
#include <QTest>

#include <functional>
#include <memory>

// The program's real windows with every screen shown in turn, for the tests that walk them by keys.
namespace ScreenWindows {

// The real main window over a library of three sounds, the first one open in the editor and on
// the Studio's timeline; Discover's search answers from a list of its own (nothing goes online).
struct Windows {
    LibraryFixture::Model f{LibraryFixture::numbered(3), 3};
    QList<OnlineSound> found = WindowHelpers::doorResults(3);
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SettingsWindow> settings;

    Windows()
    {
        ContentView::Hooks hooks;
        hooks.makeScreen = [this](AppSection section, QWidget* parent) -> QWidget* {
            if (section != AppSection::find)
                return ContentView::defaultScreen(*f.model, section, parent);
            DiscoverFlow::Services services = WindowHelpers::offlineDiscover(*f.model, &found);
            return new DiscoverView(services, parent);
        };
        window = std::make_unique<MainWindow>(*f.model, new ContentView(*f.model, hooks));
        f.model->setSelection(f.library->items().first().id);
        f.model->addToStudio(f.library->items().first(), 0.0, 0, std::nullopt, EffectSettings());
    }
    ~Windows()
    {
        f.model->studio().stop();
        f.model->previewer().stop();
    }

    // Shows w and makes it the active window.
    static bool open(QWidget& w)
    {
        w.show();
        w.activateWindow();
        return QTest::qWaitForWindowActive(&w);
    }
};

// One screen of the walk: how it is set up, and a stop it must have (so a walk that stopped
// short, or a screen shown empty, fails).
struct Screen {
    const char* name;
    // Shows the screen; returns the window to walk.
    std::function<QWidget*(Windows&)> show;
    std::function<bool(QWidget*)> mustReach;
};

inline bool isA(QWidget* w, const char* className)
{
    return w && w->inherits(className);
}

inline const Screen screens[] = {
    {"Library",
     [](Windows& s) -> QWidget* {
         s.f.model->setSection(AppSection::library);
         return s.window.get();
     },
     [](QWidget* w) { return isA(w, "NameField"); }},
    {"Discover",
     [](Windows& s) -> QWidget* {
         s.f.model->setSection(AppSection::find);
         auto* view = qobject_cast<DiscoverView*>(s.window->content()->screen());
         if (!view)
             return nullptr;
         view->flow().startSearch(QStringLiteral("door"));
         if (!QTest::qWaitFor([&] { return view->flow().results().size() == 3; }, 20000))
             return nullptr;
         return s.window.get();
     },
     [](QWidget* w) { return w->objectName() == QStringLiteral("preview"); }},
    {"Studio",
     [](Windows& s) -> QWidget* {
         s.f.model->setSection(AppSection::studio);
         if (!QTest::qWaitFor([&] { return qobject_cast<StudioView*>(s.window->content()->screen()) != nullptr; }, 60000))
             return nullptr;
         return s.window.get();
     },
     [](QWidget* w) { return isA(w, "FCPButton"); }},
    {"Create with AI",
     [](Windows& s) -> QWidget* {
         s.f.model->setSection(AppSection::generate);
         return s.window.get();
     },
     [](QWidget* w) { return qobject_cast<QPlainTextEdit*>(w) != nullptr; }},
    {"Settings",
     [](Windows& s) -> QWidget* {
         s.settings = std::make_unique<SettingsWindow>(ThemeStore::shared(), *s.f.model);
         return s.settings.get();
     },
     [](QWidget* w) { return dynamic_cast<SettingsView::Swatch*>(w) != nullptr; }},
};

} // namespace ScreenWindows
