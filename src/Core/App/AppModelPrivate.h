#pragma once

// Pieces the action files of AppModel share; not for other callers.

#include "Core/App/AppModel.h"
#include "Core/Accounts/GoogleConfig.h"
#include "Core/Common/SaveFailure.h"
#include "Platform/AppPaths.h"
#include "Platform/SecretStore.h"
#include "Core/Editor/EditorModel.h"

#include <QFile>
#include <QList>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>

#include "Platform/UserFacingError.h"

namespace AppActions {

// A file or folder the action needed could not be made; carries the file system's message.
class FileError : public UserFacingErrorBase<FileError> {
public:
    explicit FileError(QString text)
        : text_(std::move(text))
    {
    }
    QString sentence() const override { return text_; }

private:
    QString text_;
};

// The editor's parts, through the model's seam when one is installed.
QList<EditorModel::Part> editorParts(const AppModel& model);

// A part must be longer than this to leave the editor.
inline constexpr double shortestPart = 0.02;
// Fades of every export.
inline constexpr double exportFadeIn = 0.004;
inline constexpr double plainFadeOut = 0.03;
inline constexpr double renderedFadeOut = 0.01;

// The parts longer than shortestPart, in their order.
QList<EditorModel::Part> qualifying(const QList<EditorModel::Part>& parts);

// The names of an item's parts (AppModel::partNames of their labels).
QStringList partNames(const SoundItem& item, const QList<EditorModel::Part>& parts);

// The selected sound with its qualifying parts and their names: what saving, adding or dragging
// the selection delivers. None when nothing is selected.
struct SelectedParts {
    SoundItem item;
    QList<EditorModel::Part> parts;
    QStringList names;
};
std::optional<SelectedParts> selectedParts(const AppModel& model);

// The effects an export of item renders it through: the editor's while it shows that sound, else none.
EffectSettings exportEffects(const AppModel& model, const SoundItem& item);

// The first of parts of item that the audio engine cannot render through the effects an export
// uses (exportEffects), with its index and the reason (EngineLimit::refusal); none where it renders
// them all. Asked before any work starts, so a part too long is refused at once.
struct TooLong {
    qsizetype index = 0;
    QString reason;
};
std::optional<TooLong> firstTooLong(const AppModel& model, const SoundItem& item,
                                    const QList<EditorModel::Part>& parts);
// The same for whole sounds: the first of items that cannot be rendered whole.
std::optional<TooLong> firstTooLong(const AppModel& model, const QList<SoundItem>& items);

// What a save of the sound or part name into folder says where the audio engine cannot render it
// (reason), as a save that failed says it: "Couldn't save “name.wav” to “folder”: a part with …".
void sayTooLongToSave(AppModel& model, const QString& name, const QString& folder, const QString& reason);

// The user-facing sentence of an error.
QString sentence(std::exception_ptr error);

// Awaits one step of an action of model: the step's value, or none when the step failed (its
// sentence is then said as an error notice) or the model went away meanwhile (then nothing is
// said). Either way an action that gets none ends there.
template <typename T>
QCoro::Task<std::optional<T>> attempt(QPointer<AppModel> model, QCoro::Task<T> step)
{
    try {
        T value = co_await std::move(step);
        if (!model)
            co_return std::nullopt;
        co_return std::optional<T>(std::move(value));
    } catch (...) {
        if (model)
            model->say(sentence(std::current_exception()), true);
        co_return std::nullopt;
    }
}

// The same for a step without a value: whether it succeeded with the model still there.
QCoro::Task<bool> attempt(QPointer<AppModel> model, QCoro::Task<> step);

// Removes the file at path, when one is set, as the scope ends (a file of the run's own is
// forgotten then, see AppPaths::ownFile).
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() { AppPaths::removeOwnFile(path); }
};

// Removes the folder holding a downloaded file; failures are ignored.
void removeDownloadFolder(const QString& file);

// The import metadata of an online sound, its placeholder title replaced by
// "<First Tag> <title>" (or "Sound <title>").
SoundInfo onlineInfo(const OnlineSound& sound);

// "“text”" with the typographic quotation marks.
QString quoted(const QString& text);

// The last part of a folder's path, as the save notices name it.
QString folderName(const QString& folder);

// What a save into folder says: "Saved " + what + " to " + the folder's name + ".".
QString savedTo(const QString& what, const QString& folder);

// "1 sound", "2 sounds": a count of sounds as a sentence says it.
QString soundCount(qsizetype count);

// The n-th candidate of the numbered free name: "<safe base>.<ext>" for 1, else
// "<safe base> <n>.<ext>".
QString candidateName(const QString& displayName, const QString& ext, int number);

// A hidden temporary file in folder for a file still being written, named as the sweeps know a
// writer's temporary file and kept from them while this object lives; the file, if still there,
// goes with it.
class TemporaryIn {
public:
    TemporaryIn(const QString& folder, const QString& ext);
    ~TemporaryIn();
    TemporaryIn(const TemporaryIn&) = delete;
    TemporaryIn& operator=(const TemporaryIn&) = delete;
    const QString& path() const { return path_; }

private:
    QString path_;
};

// A new file name "<UUID>.<ext>" in the private temporary folder, for a file of the run's own: it
// goes at the end of the run where it is still there (AppPaths::ownFile). Throws TempFolderError.
QString temporaryFile(const QString& ext);
// Removes such files, and the renders, that earlier runs left in the private temporary folder
// (AppPaths::removeFilesLeft). Returns how many went.
int removeTemporaryFilesLeft(const QString& temporaryFolder);

// Moves from onto to unless something is at to already (errno is EEXIST then).
bool moveWithoutReplacing(const QString& from, const QString& to, QString* error);

// Moves file into folder under the first free numbered name for displayName and ext, never
// replacing a file (one that appears meanwhile just moves it on to the next number). Returns the
// name used, or nothing with error set.
std::optional<QString> placeFree(const QString& file, const QString& folder, const QString& displayName,
                                 const QString& ext, QString* error);

} // namespace AppActions

struct AppModel::Private {
    // The auto-folder watcher, while it runs.
    std::unique_ptr<QObject> watcher;
    // The accounts: the stored Google account, the cloud client and the browser sign-in.
    std::optional<GoogleAccount> googleAccount;
    std::unique_ptr<SecretStore> ownSecrets;
    VantorellCloud* cloud = nullptr;
    SystemWebAuthenticator* googleAuthenticator = nullptr;
};
