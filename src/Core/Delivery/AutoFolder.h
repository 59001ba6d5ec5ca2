#pragma once

#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>
#include <vector>

// The auto folder: a folder outside the program, chosen by the user, that the sync pass keeps
// filled with a clean WAV copy of every library sound. This object holds whether the feature is
// on, the chosen folder (as FolderBookmark data), and the manifest that remembers which file in
// the folder belongs to which library sound. It lives on the main thread for the whole run.
//
// Settings: "autoFolderOn" (Boolean), "autoFolderBookmark" (data), "autoFolderName" (string),
// "autoFolderManifest" (data: the manifest as UTF-8 JSON, one member per sound's upper-case UUID
// string with the string members "file" and "name"). A stored manifest that cannot be decoded
// starts an empty one and is kept under "autoFolderManifest.unreadable-<time>" at the next save.
class AutoFolder : public QObject {
    Q_OBJECT
public:
    // The file of one library sound in the folder.
    struct Entry {
        // The file name inside the folder, with its ".wav" extension, exactly as written.
        QString file;
        // The sound's display name when the file was written or last renamed.
        QString name;

        bool operator==(const Entry&) const = default;
    };

    // Keyed by the sound's id as Text::uuidString.
    using Manifest = QHash<QString, Entry>;

    // One thing a sync pass has to do for one sound.
    struct Step {
        class Kind {
        public:
            // Give the sound's file, now named from, the name fileName.
            static Kind rename(QString from) { return Kind(std::move(from)); }
            // Write a new file named fileName.
            static Kind create() { return Kind(std::nullopt); }

            bool isRename() const { return from_.has_value(); }
            bool isCreate() const { return !from_.has_value(); }
            // The current name of the file to rename; empty for create.
            QString from() const { return from_.value_or(QString()); }

            bool operator==(const Kind&) const = default;

        private:
            explicit Kind(std::optional<QString> from) : from_(std::move(from)) {}
            std::optional<QString> from_;
        };

        QUuid id;
        QString fileName;
        Kind kind = Kind::create();

        bool operator==(const Step&) const = default;
    };

    // Asks the user for a folder, showing prompt on the confirm button and message as the
    // explanation; nothing when the user cancels. The views layer installs one with a file dialog.
    using FolderChooser = std::function<std::optional<QString>(const QString& prompt, const QString& message)>;

    static const QString enabledKey;
    static const QString bookmarkKey;
    static const QString nameKey;
    static const QString manifestKey;
    static const QString chooserPrompt;
    static const QString chooserMessage;

    explicit AutoFolder(UserDefaults& defaults, const Clock& clock = Clock::system(), QObject* parent = nullptr);

    // The user wants the folder kept up to date. Every assignment is written to the settings.
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // The chosen folder's last path component, for display.
    std::optional<QString> folderName() const { return folderName_; }
    // Number of manifest entries.
    int copiedCount() const { return copiedCount_; }
    // When the last sync pass was recorded; not persisted.
    std::optional<QDateTime> lastSync() const { return lastSync_; }
    // The sentence of the last failure of a sync pass; none after a clean pass. Not persisted.
    std::optional<QString> problem() const { return problem_; }
    // Counts the folders chosen in this run: a pass that began under another choice is stale.
    quint64 choice() const { return choice_; }
    // True while a sync pass runs.
    bool isSyncing() const { return isSyncing_; }
    void setSyncing(bool syncing);
    // A folder has been chosen.
    bool hasFolder() const { return bookmark_.has_value(); }
    const Manifest& manifest() const { return manifest_; }

    void setChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }
    // Asks for a folder and, when one is picked, makes it the auto folder with an empty manifest
    // (so the next pass copies every sound again) and clears the problem. A cancelled chooser,
    // no chooser or a folder that cannot be remembered changes nothing.
    void chooseFolder();

    // Opens the chosen folder, awaits body(folderPath) and closes the folder again whether the
    // body returns or throws. Throws FolderAccessError before the body runs when there is no
    // folder, it no longer resolves, or it cannot be read and written.
    template <class Body>
    auto withFolder(Body body) -> std::invoke_result_t<Body&, QString>;

    // Merges the entries of one sync pass into the manifest (replacing entries with the same
    // key, removing none), updates the count and lastSync, sets the problem (none clears it)
    // and saves the manifest.
    void record(const Manifest& entries, const std::optional<QString>& problem);

    // What a sync pass has to do: for each (id, name) of the library, in order, at most one step.
    // existing is the folder's listing (every entry, exactly as the file system spells it). Pure.
    static std::vector<Step> plan(const std::vector<std::pair<QUuid, QString>>& items, const Manifest& manifest,
                                  const QSet<QString>& existing);

signals:
    void enabledChanged();
    void folderNameChanged();
    void copiedCountChanged();
    void lastSyncChanged();
    void problemChanged();
    void isSyncingChanged();
    // Emitted whenever a folder is chosen, also the same one again: the folder's access data is
    // new, and a new choice starts a new manifest.
    void hasFolderChanged();
    void manifestChanged();

private:
    // Resolves the chosen folder and opens access to it; throws FolderAccessError.
    QString openFolder() const;
    static void closeFolder(const QString& folder);
    void saveManifest();

    UserDefaults& defaults_;
    const Clock& clock_;
    FolderChooser chooser_;

    bool enabled_ = false;
    std::optional<QString> folderName_;
    int copiedCount_ = 0;
    std::optional<QDateTime> lastSync_;
    std::optional<QString> problem_;
    bool isSyncing_ = false;
    quint64 choice_ = 0;
    std::optional<QByteArray> bookmark_;
    Manifest manifest_;
    // The stored manifest when it could not be decoded, until the next save keeps it aside as
    // "autoFolderManifest.unreadable-<yyyyMMdd-HHmmss>".
    std::optional<QByteArray> unreadableManifest_;
};

template <class Body>
auto AutoFolder::withFolder(Body body) -> std::invoke_result_t<Body&, QString>
{
    // Everything the coroutine needs after its first suspension is in its own frame: the body
    // (with its captures) and the folder path; this object is not touched again.
    struct Access {
        QString folder;
        ~Access() { closeFolder(folder); }
    };
    const Access access{openFolder()};
    auto running = body(access.folder);
    co_return co_await std::move(running);
}
