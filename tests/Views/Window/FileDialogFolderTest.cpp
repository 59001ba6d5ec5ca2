#include "Core/Delivery/AutoFolder.h"
#include "Platform/AppPaths.h"
#include "Views/Window/FileDialogOpeners.h"

#include <functional>
#include <optional>

// Where the program's file dialogs open: in the folder the program saves to (the one chosen under
// "Save to", else the Desktop), never in the process's working folder.

namespace {

using FileDialogOpeners::Opener;
using FileDialogOpeners::openers;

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
    FileDialogOpeners::whileShown(open, [&shown](QFileDialog* dialog) {
        shown = Shown{QDir(dialog->directory()).absolutePath(), dialog->selectedFiles()};
        return true;
    });
    return shown;
}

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
