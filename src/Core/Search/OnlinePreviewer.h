#pragma once

#include "Platform/AudioPlayer.h"
#include "Platform/Http.h"
#include "Platform/UserFacingError.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

// Plays one preview at a time: a press on a result starts it, a second press (or a press on
// another result) stops it. Remote sounds are downloaded into the preview cache first, so a second
// listen starts at once; library files play where they are. Lives on the main thread.
class OnlinePreviewer : public QObject {
    Q_OBJECT
public:
    class PreviewError : public UserFacingErrorBase<PreviewError> {
    public:
        enum class Kind { offline, badFile, wouldNotStart };
        explicit PreviewError(Kind c)
            : kind_(c)
        {
        }
        Kind kind() const { return kind_; }
        QString sentence() const override;

    private:
        Kind kind_;
    };

    struct Options {
        // Where downloaded previews are kept, the most recently used up to cacheMaxBytes.
        QString cacheFolder;
        // Local files play in place only inside this folder (the library's files).
        QString libraryFolder;
        // Idle time-out of a preview download.
        int timeoutMs = 30000;
        // Outputs of the preview player; the player's default when empty.
        AudioPlayer::OutputFactory outputFactory;
        // The most the cache folder holds; the least recently used previews go first. Previews
        // are whole sound files, mostly a few megabytes: 512 MiB keeps hundreds, and always the
        // largest one a download may bring (200 MB).
        qint64 cacheMaxBytes = qint64(512) << 20;
    };

    // The standard cache and library folders.
    explicit OnlinePreviewer(QObject* parent = nullptr);
    explicit OnlinePreviewer(Options options, QObject* parent = nullptr);
    ~OnlinePreviewer() override;

    std::optional<QString> playingID() const { return playingID_; }
    std::optional<QString> loadingID() const { return loadingID_; }

    // Starts the preview of id from source, or stops it when it is the one loading or playing.
    void play(const QString& id, const QUrl& source);
    // Ends whatever the previewer is doing.
    void stop();

    // The cache file name of a remote preview: the id with "/" as "_" and only letters, digits,
    // ".", "_" and "-" kept, without dots at its start, then "." and the address's extension in
    // lower case ("mp3" when it has none or an odd one).
    static QString cacheFileName(const QString& id, const QUrl& source);
    // The sentence for an error of a preview.
    static QString message(std::exception_ptr error);

    // The player of the current preview (present exactly while playingID() is set).
    AudioPlayer* player() const { return player_.get(); }

signals:
    void playingIDChanged();
    void loadingIDChanged();
    // A preview could not be fetched or started; message is the sentence to show.
    void failed(const QString& message);

private:
    QCoro::Task<> run(QString id, QUrl source, quint64 generation, Http::Cancellation cancellation);
    QCoro::Task<QString> localCopy(QUrl source, QString id, Http::Cancellation cancellation);
    void setPlayingID(std::optional<QString> id);
    void setLoadingID(std::optional<QString> id);
    void playerFinished(quint64 generation);

    Options options_;
    std::optional<QString> playingID_;
    std::optional<QString> loadingID_;
    std::unique_ptr<AudioPlayer> player_;
    // The current fetch-and-start task: its generation and its cancellation.
    quint64 generation_ = 0;
    std::optional<Http::Cancellation> task_;
};
