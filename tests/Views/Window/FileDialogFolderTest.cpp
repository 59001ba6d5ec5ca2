#include "AI/Gemini/FakePageHost.h"
#include "Core/Delivery/AutoFolder.h"
#include "Platform/AppPaths.h"
#include "Views/Library/LibraryView.h"
#include "Views/MainWindow.h"
#include "Views/SettingsView.h"
#include "Views/Studio/AppStudioServices.h"
#include "Views/Studio/StudioShare.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Window/LibraryFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QScopeGuard>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

// Where the program's file dialogs open: in the folder the program saves to (the one chosen under
// "Save to", else the Desktop), never in the process's working folder.

namespace {

// What a file dialog showed when it opened.
struct Shown {
    QString folder;
    QStringList selected;
};

// Runs open, which shows a modal file dialog, and notes where that dialog opened before
// cancelling it; nothing when no file dialog came.
std::optional<Shown> dialogShownBy(const std::function<void()>& open)
{
    std::optional<Shown> shown;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || shown)
            return;
        shown = Shown{QDir(dialog->directory()).absolutePath(), dialog->selectedFiles()};
        dialog->reject();
    });
    watcher.start(10);
    open();
    return shown;
}

struct Opener {
    const char* name;
    std::function<void(LibraryFixture::Model&)> open;
    // The name a save dialog proposes (a file of that name in the folder); empty for the others.
    QString proposed;
};

const QString mixName = QStringLiteral("My Mix.wav");

const Opener openers[] = {
    {"Share's Save a Copy",
     [](LibraryFixture::Model& f) {
         // The mix as sharing leaves it: in a folder of its own, away from the save folder.
         const QString folder = f.dir.filePath(QStringLiteral("share"));
         QDir().mkpath(folder);
         QFile mix(QDir(folder).filePath(mixName));
         ASSERT_TRUE(mix.open(QIODevice::WriteOnly));
         mix.close();
         AppStudioServices services(*f.model);
         SharePicker picker(mix.fileName(), services);
         for (QAction* action : picker.actions())
             if (action->text() == QStringLiteral("Save a Copy\u2026"))
                 action->trigger();
     },
     mixName},
    {"Settings' Choose Folder", [](LibraryFixture::Model& f) { SettingsView(ThemeStore::shared(), *f.model).chooseFolder(); }, {}},
    {"Library's Add Files", [](LibraryFixture::Model& f) { LibraryView(*f.model).importFiles(); }, {}},
    {"the auto folder's chooser",
     [](LibraryFixture::Model& f) {
         // The program's windows over a page host that loads nothing.
         PageHost::setFactory([] { return std::make_unique<FakePageHost>(); });
         const auto restore = qScopeGuard([] { PageHost::setFactory({}); });
         AppWindows windows(*f.model, ThemeStore::shared());
         f.model->autoFolder().chooseFolder();
     },
     {}},
};

} // namespace

// Catches a file dialog given a bare name or no folder, which opens wherever the program was
// started from: each dialog opens in the chosen save folder, and on the Desktop when none is
// chosen or the chosen one is gone; "Save a Copy" proposes the mix's name there.
TEST(FileDialogFolder, EveryFileDialogOpensWhereTheProgramSaves)
{
    struct Setting {
        const char* name;
        bool chosen;
        bool present;
    };
    for (const Setting setting : {Setting{"a chosen folder", true, true}, Setting{"no folder chosen", false, false},
                                  Setting{"a chosen folder that is gone", true, false}}) {
        for (const Opener& opener : openers) {
            SCOPED_TRACE(std::string(opener.name) + " with " + setting.name);
            LibraryFixture::Model f(LibraryFixture::numbered(1));
            const QString chosen = f.dir.filePath(QStringLiteral("Mixes out"));
            if (setting.present) {
                ASSERT_TRUE(QDir().mkpath(chosen));
            }
            if (setting.chosen)
                f.model->setSaveFolderPath(chosen);
            const QString expected = QDir(setting.present ? chosen : AppPaths::desktopFolder()).absolutePath();
            ASSERT_NE(expected, QDir::currentPath()) << "the test runs in the folder it looks for";

            const std::optional<Shown> shown = dialogShownBy([&] { opener.open(f); });
            ASSERT_TRUE(shown) << "no file dialog";
            EXPECT_EQ(shown->folder.toStdString(), expected.toStdString());
            if (!opener.proposed.isEmpty()) {
                EXPECT_EQ(shown->selected.join(u'|').toStdString(), QDir(expected).filePath(opener.proposed).toStdString());
            }
        }
    }
}
