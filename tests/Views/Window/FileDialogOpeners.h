#pragma once

// The program's file dialogs, each opened as the user opens it, for tests that look at a dialog
// while it shows.

#include "AI/Gemini/FakePageHost.h"
#include "Core/Delivery/AutoFolder.h"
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

namespace FileDialogOpeners {

// Runs open, which shows a modal file dialog, and hands that dialog to look once it is the modal
// window on top; look returns true when it is done, and the dialog is then cancelled. Whether a
// file dialog came.
inline bool whileShown(const std::function<void()>& open, const std::function<bool(QFileDialog*)>& look)
{
    bool came = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        came = true;
        if (look(dialog))
            dialog->reject();
    });
    watcher.start(10);
    open();
    return came;
}

struct Opener {
    const char* name;
    std::function<void(LibraryFixture::Model&)> open;
    // The name a save dialog proposes (a file of that name in the folder); empty for the others.
    QString proposed;
};

inline const QString mixName = QStringLiteral("My Mix.wav");

inline const Opener openers[] = {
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

} // namespace FileDialogOpeners
