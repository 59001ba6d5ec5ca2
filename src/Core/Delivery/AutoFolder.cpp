/*
 * Remembers the chosen folder and which file in it belongs to which sound, and works out the files
 * to create or rename. The constructor loads the stored state, chooseFolder begins again with an
 * empty manifest, plan computes steps from its arguments alone, and record merges the outcome and
 * saves it. Methods that change several fields set and store them all before the first signal, so
 * a slot that reads this object sees the new state as a whole.
 */
#include "Core/Delivery/AutoFolder.h"

#include "Core/Common/FileNames.h"
#include "Platform/FolderBookmark.h"
#include "Platform/Text.h"

#include <QFileInfo>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

// These four names are where the values lie in the settings: with another name, what is already
// stored would no longer be found.
const QString AutoFolder::enabledKey = QStringLiteral("autoFolderOn");
const QString AutoFolder::bookmarkKey = QStringLiteral("autoFolderBookmark");
const QString AutoFolder::nameKey = QStringLiteral("autoFolderName");
const QString AutoFolder::manifestKey = QStringLiteral("autoFolderManifest");
const QString AutoFolder::chooserPrompt = QStringLiteral("Use This Folder");
const QString AutoFolder::chooserMessage =
    QStringLiteral("Choose where Vantorell keeps a copy of your sounds, for example a folder in Videos.");

namespace {

QByteArray encodeManifest(const AutoFolder::Manifest& manifest)
{
    QJsonObject root;
    for (auto it = manifest.cbegin(); it != manifest.cend(); ++it)
        root.insert(it.key(), QJsonObject{{QStringLiteral("file"), it->file}, {QStringLiteral("name"), it->name}});
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The manifest in data, or nothing when data is not one object whose members are all objects
// with the string members "file" and "name". Entries whose file is not a bare name in the folder
// ("..", a path) are left out: the folder's files are never reached through them.
std::optional<AutoFolder::Manifest> decodeManifest(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    AutoFolder::Manifest manifest;
    manifest.reserve(root.size());
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        if (!it->isObject())
            return std::nullopt;
        const QJsonObject entry = it->toObject();
        const QJsonValue file = entry.value(QStringLiteral("file"));
        const QJsonValue name = entry.value(QStringLiteral("name"));
        if (!file.isString() || !name.isString())
            return std::nullopt;
        if (FileNames::isBareName(file.toString()))
            manifest.insert(it.key(), {file.toString(), name.toString()});
    }
    return manifest;
}

} // namespace

AutoFolder::AutoFolder(UserDefaults& defaults, const Clock& clock, QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock)
{
    enabled_ = defaults_.boolean(enabledKey).valueOr(false);
    if (const auto name = defaults_.string(nameKey); name.has())
        folderName_ = name.value;
    if (const auto bookmark = defaults_.data(bookmarkKey); bookmark.has())
        bookmark_ = bookmark.value;
    if (const auto data = defaults_.data(manifestKey); data.has()) {
        // The raw bytes are held because the next save writes over the key they came from.
        if (auto decoded = decodeManifest(data.value))
            manifest_ = std::move(*decoded);
        else
            unreadableManifest_ = data.value;
    }
    copiedCount_ = int(manifest_.size());
}

void AutoFolder::setEnabled(bool enabled)
{
    const bool changed = enabled != enabled_;
    enabled_ = enabled;
    defaults_.setBool(enabledKey, enabled);
    if (changed)
        emit enabledChanged();
}

void AutoFolder::setSyncing(bool syncing)
{
    if (syncing == isSyncing_)
        return;
    isSyncing_ = syncing;
    emit isSyncingChanged();
}

void AutoFolder::chooseFolder()
{
    if (!chooser_)
        return;
    const std::optional<QString> picked = chooser_(chooserPrompt, chooserMessage);
    if (!picked || picked->isEmpty())
        return;
    // Made before any field changes, so a failure here leaves the earlier folder and its manifest
    // in use.
    const std::optional<QByteArray> bookmark = FolderBookmark::create(*picked);
    if (!bookmark)
        return;

    // Cleaning the path drops a trailing slash, after which fileName would be empty:
    // "/home/Sounds/" gives "Sounds". The root folder has no last component and so no name.
    const QString lastComponent = QFileInfo(QDir::cleanPath(QFileInfo(*picked).absoluteFilePath())).fileName();
    const std::optional<QString> name = lastComponent.isEmpty() ? std::nullopt : std::optional(lastComponent);
    // The comparisons are taken before the fields are overwritten; the signals at the end depend
    // on them.
    const bool nameChanged = name != folderName_;
    const bool manifestWasEmpty = manifest_.isEmpty();
    const bool countChanged = copiedCount_ != 0;
    const bool hadProblem = problem_.has_value();

    // Raised before any signal, so a pass that kept the earlier number can tell that its results
    // belong to another folder.
    ++choice_;
    bookmark_ = *bookmark;
    folderName_ = name;
    manifest_.clear();
    copiedCount_ = 0;
    problem_.reset();

    defaults_.setData(bookmarkKey, *bookmark);
    if (name)
        defaults_.setString(nameKey, *name);
    else
        defaults_.remove(nameKey);
    // Comes after the bookmark and the name because it ends with a sync, which then covers all
    // three.
    saveManifest();

    emit hasFolderChanged();
    if (nameChanged)
        emit folderNameChanged();
    if (!manifestWasEmpty)
        emit manifestChanged();
    if (countChanged)
        emit copiedCountChanged();
    if (hadProblem)
        emit problemChanged();
}

// With five entries stored, a pass that brings one changed and two new ones leaves seven, and both
// manifestChanged and copiedCountChanged are emitted. A pass that brings nothing new still sets
// the time and the problem and saves.
void AutoFolder::record(const Manifest& entries, const std::optional<QString>& problem)
{
    bool entriesChanged = false;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        auto existing = manifest_.find(it.key());
        if (existing == manifest_.end()) {
            manifest_.insert(it.key(), *it);
            entriesChanged = true;
        } else if (*existing != *it) {
            *existing = *it;
            entriesChanged = true;
        }
    }
    const int count = int(manifest_.size());
    const bool countChanged = count != copiedCount_;
    copiedCount_ = count;
    const QDateTime now = clock_.wallNow();
    const bool syncChanged = lastSync_ != now;
    lastSync_ = now;
    const bool problemDiffers = problem_ != problem;
    problem_ = problem;
    saveManifest();

    if (entriesChanged)
        emit manifestChanged();
    if (countChanged)
        emit copiedCountChanged();
    if (syncChanged)
        emit lastSyncChanged();
    if (problemDiffers)
        emit problemChanged();
}

// Gaining access is the last step that can throw. When this throws, withFolder has not yet built
// the object that calls closeFolder, so nothing is closed that was not opened.
QString AutoFolder::openFolder() const
{
    if (!bookmark_)
        throw FolderAccessError(FolderAccessError::Kind::fileNotFound);
    const QString folder = FolderBookmark::resolve(*bookmark_);
    if (!FolderBookmark::startAccessing(folder))
        throw FolderAccessError(FolderAccessError::Kind::noPermission);
    return folder;
}

void AutoFolder::closeFolder(const QString& folder)
{
    FolderBookmark::stopAccessing(folder);
}

void AutoFolder::saveManifest()
{
    // Its record of which files are ours is kept under a key of its own, never silently lost.
    if (unreadableManifest_) {
        // In UTC, so that the name does not depend on the computer's time zone.
        const QString stamp = clock_.wallNow().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        defaults_.setData(manifestKey + QStringLiteral(".unreadable-") + stamp, *unreadableManifest_);
        // Cleared so that the old bytes are set aside once and not again at each later save.
        unreadableManifest_.reset();
    }
    // Must follow the copy above, since this replaces the stored manifest that could not be read.
    defaults_.setData(manifestKey, encodeManifest(manifest_));
    // Written at once: a failure is told now (UserDefaults::writeFailed), and the update stays
    // pending for the next write rather than being dropped.
    defaults_.sync();
}

// A sound without an entry gets a create step, and one whose name changed gets a rename step if
// its file is still listed. No step is made when the name is unchanged or the renamed sound's file
// is gone from the folder.
std::vector<AutoFolder::Step> AutoFolder::plan(const std::vector<std::pair<QUuid, QString>>& items,
                                               const Manifest& manifest, const QSet<QString>& existing)
{
    QSet<QString> taken;
    taken.reserve(existing.size() + qsizetype(items.size()));
    // Kept in lower case, so that names differing only in case count as the same file, as some
    // file systems treat them.
    for (const QString& name : existing)
        taken.insert(name.toLower());

    // The first name for display that is not taken ("Door slam.wav", "Door slam 2.wav", …),
    // marked as taken.
    const auto freeName = [&taken](const QString& display) {
        const QString base = FileNames::safe(display);
        QString candidate = base + QStringLiteral(".wav");
        // With "Door.wav" and "Door 2.wav" taken, the loop tries 2, then 3, and stops at "Door
        // 3.wav".
        for (int n = 2; taken.contains(candidate.toLower()); ++n)
            candidate = base + u' ' + QString::number(n) + QStringLiteral(".wav");
        // Names given out earlier in the same plan count as taken too: two new sounds called
        // "Door" get "Door.wav" and "Door 2.wav".
        taken.insert(candidate.toLower());
        return candidate;
    };

    std::vector<Step> steps;
    for (const auto& [id, name] : items) {
        // The key must be spelled as in the manifest; otherwise a sound already copied would look
        // new and be written a second time.
        const auto entry = manifest.constFind(Text::uuidString(id));
        if (entry == manifest.cend()) {
            steps.push_back({id, freeName(name), Step::Kind::create()});
        } else if (entry->name != name && existing.contains(entry->file)) {
            // The sound's own file must not block its new name: going from "door" to "Door" gives
            // "Door.wav", not "Door 2.wav". A later item may also receive the name given up here,
            // so the steps have to be carried out in order.
            taken.remove(entry->file.toLower());
            steps.push_back({id, freeName(name), Step::Kind::rename(entry->file)});
        }
    }
    return steps;
}
