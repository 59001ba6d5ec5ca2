#include "VantorellApp.h"

#include "Core/App/AppModel.h"
#include "Core/Library/LibraryStore.h"
#include "Platform/UnsavedAtEnd.h"
#include "Platform/UserDefaults.h"
#include "Views/Style/ThemeStore.h"

#include <QFileDialog>

namespace {

// What the model reaches of the desktop: the open panel of the Studio's file import, opening in
// the folder startFolder names.
AppModel::Services desktopServices(std::function<QString()> startFolder)
{
    AppModel::Services services;
    // The main window says when its notices can be seen; until it is on screen, none can.
    services.noticesAwaitWindow = true;
    services.pickFiles = [startFolder = std::move(startFolder)]() -> std::optional<QList<QUrl>> {
        QFileDialog dialog(nullptr);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setDirectory(startFolder());
        dialog.setNameFilter(QObject::tr("Audio and video (*.wav *.wave *.aif *.aiff *.aifc *.mp3 *.m4a *.aac *.flac "
                                         "*.ogg *.opus *.caf *.mp4 *.mov *.m4v);;All files (*)"));
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.selectedUrls();
    };
    return services;
}

} // namespace

VantorellApp::VantorellApp()
    : theme_(ThemeStore::shared())
    , model_(std::make_unique<AppModel>(nullptr, desktopServices([this] { return model_->saveFolder(); })))
{
    // The auto folder follows the library for the whole run (a second start is ignored).
    model_->watchAutoFolder();
    // A settings file that was refused (it is not a file) is said once the window shows.
    if (const std::optional<QString> refused = UserDefaults::standard().refusedSentence())
        model_->say(*refused, true);
    // What the end of an earlier run could not keep (a setting, a rename) is said once.
    for (const QString& unsaved : UnsavedAtEnd::takeRecorded())
        model_->say(unsaved, true);
}

VantorellApp::~VantorellApp()
{
    // The process ends with this: the library's writes are waited for, its memory is not freed.
    model_->library().endWithProcess();
}
