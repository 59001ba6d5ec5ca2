#pragma once

#include "Core/Library/SoundItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The user's library: the records, the folder that holds their audio files, and "index.json"
// in that folder. Lives on the main thread; every change rewrites the index atomically.
class LibraryStore : public QObject {
    Q_OBJECT
public:
    // Opens the library in folder, or in AppPaths::libraryFolder() when folder is empty. Never
    // fails: an absent index gives an empty library; an index that cannot be decoded also gives an
    // empty library and is first moved aside ("index.json.unreadable-<time>") so no later write
    // replaces it. Records whose file is missing, or whose fileName is not a bare file name in the
    // folder, are left out.
    explicit LibraryStore(const QString& folder = {}, QObject* parent = nullptr);

    // Library order: index 0 is the newest import.
    const QList<SoundItem>& items() const { return items_; }
    QString folder() const { return folder_; }
    // folder joined with the record's fileName.
    QString filePath(const SoundItem& item) const;

    // Brings a local audio file, or the audio track of a local video file, into the library as a
    // new record at the top. Throws ImportError (noAudio, unsupported, fileSystem) or the error of
    // the audio extraction; a failed import leaves no record and no file behind.
    QCoro::Task<SoundItem> importFile(QUrl url, SoundOrigin origin, QStringList tags = {},
        std::optional<SoundInfo> info = std::nullopt);
    QCoro::Task<SoundItem> importFile(QString path, SoundOrigin origin, QStringList tags = {},
        std::optional<SoundInfo> info = std::nullopt);
    // Imports bytes held in memory (generated audio) through a temporary file and names the
    // record name; the temporary file is removed on every exit.
    QCoro::Task<SoundItem> importData(QByteArray data, QString name, QString fileExtension,
        SoundOrigin origin, QStringList tags = {});

    // Applies change to the stored record with item's id and saves; returns the stored record,
    // or item itself (nothing written) when no record has its id.
    SoundItem update(const SoundItem& item, const std::function<void(SoundItem&)>& change);
    // Sets the name, and nameIsAuto when autoName is given.
    SoundItem rename(const SoundItem& item, const QString& name, std::optional<bool> autoName = std::nullopt);
    // Deletes the record's file and every record with its id, then saves. (Named remove because
    // delete is a C++ keyword.)
    void remove(const SoundItem& item);
    // True when a record was saved from the online sound with this id.
    bool contains(const QString& sourceID) const;

    // The records matching a typed query, best first; all records for a query without words.
    QList<SoundItem> search(const QString& text) const;

    // Whether fileName names a file directly inside a folder (no separator, not "." or "..").
    static bool isBareFileName(const QString& fileName);

signals:
    void itemsChanged();

private:
    void setItems(QList<SoundItem> items);
    void load();
    void save();

    // Lower-cased names and tags for search, rebuilt on the first search after a change.
    struct SearchCache {
        bool valid = false;
        QStringList names;
        QList<QStringList> tags;
    };
    const SearchCache& searchCache() const;

    QString folder_;
    QList<SoundItem> items_;
    mutable SearchCache searchCache_;
};
