#include "Core/Search/OnlinePreviewer.h"

#include "Core/Search/Openverse.h"
#include "Platform/AppPaths.h"
#include "Platform/CacheFolder.h"
#include "Platform/Async.h"
#include "Platform/AudioFile.h"
#include "Platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace {

const QByteArray previewUserAgent = QByteArrayLiteral("Vantorell/0.6 CFNetwork/1568 Darwin/25.0");

// Whether path names an existing file inside folder (links resolved).
bool isInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (file.isEmpty() || root.isEmpty() || !QFileInfo(file).isFile())
        return false;
    return file.startsWith(root + QLatin1Char('/'));
}

// Whether no other running copy holds the private temporary folder: earlier versions, whose
// partial downloads name no writer, hold it as long as they run.
bool noOtherCopy()
{
    try {
        return !AppPaths::sharedWithAnotherCopy(AppPaths::tempFolder());
    } catch (const AppPaths::TempFolderError&) {
        return false;
    }
}

// Removes the partial downloads that killed runs left in the cache: those named as writers name
// them whose writer is gone, and the ".<UUID>.part" files earlier versions wrote there, while no
// other copy runs (asked before each).
void removeLeftovers(const QString& cache)
{
    AudioFile::removeLeftovers(cache);
    static const QRegularExpression earlier(
        QStringLiteral("^\\.%1\\.part$").arg(Text::uuidPattern()));
    const QDir dir(cache);
    for (const QString& name : dir.entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        if (earlier.match(name).hasMatch()) {
            if (!noOtherCopy())
                return;
            QFile::remove(dir.filePath(name));
        }
    }
}

} // namespace

QString OnlinePreviewer::PreviewError::sentence() const
{
    switch (kind_) {
    case Kind::offline:
        return QStringLiteral("Couldn't download the preview. Check your internet connection.");
    case Kind::badFile:
        return QStringLiteral("That clip is in a format this computer can't play.");
    case Kind::wouldNotStart:
        return QStringLiteral("This computer wouldn't start the sound. Check your volume and output device.");
    }
    return {};
}

OnlinePreviewer::OnlinePreviewer(QObject* parent)
    : OnlinePreviewer(Options{AppPaths::previewsFolder(), AppPaths::libraryFolder(), 30000, {}}, parent)
{
}

OnlinePreviewer::OnlinePreviewer(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
{
}

OnlinePreviewer::~OnlinePreviewer()
{
    if (task_)
        task_->cancel();
    ++generation_;
}

void OnlinePreviewer::setPlayingID(std::optional<QString> id)
{
    if (playingID_ == id)
        return;
    playingID_ = std::move(id);
    emit playingIDChanged();
}

void OnlinePreviewer::setLoadingID(std::optional<QString> id)
{
    if (loadingID_ == id)
        return;
    loadingID_ = std::move(id);
    emit loadingIDChanged();
}

void OnlinePreviewer::stop()
{
    // A newer generation makes any task in flight, and any pending end of playback, stale.
    ++generation_;
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    if (player_) {
        player_->disconnect(this);
        player_->stop();
        player_.reset();
    }
    setPlayingID(std::nullopt);
    setLoadingID(std::nullopt);
}

void OnlinePreviewer::play(const QString& id, const QUrl& source)
{
    if (id == playingID_ || id == loadingID_) {
        stop();
        return;
    }
    stop();
    setLoadingID(id);
    task_ = Http::Cancellation();
    run(id, source, generation_, *task_);
}

QCoro::Task<> OnlinePreviewer::run(QString id, QUrl source, quint64 generation, Http::Cancellation cancellation)
{
    QPointer<OnlinePreviewer> self(this);
    auto stale = [&] { return !self || generation != generation_ || cancellation.isCancelled(); };
    std::exception_ptr error;

    QString local;
    try {
        auto copying = localCopy(source, id, cancellation);
        local = co_await std::move(copying);
    } catch (...) {
        error = std::current_exception();
    }
    if (stale())
        co_return;

    AudioBuffer buffer;
    if (!error) {
        auto decode = [local] { return AudioPlayer::decode(local); };
        auto decoding = Async::run(decode);
        try {
            buffer = co_await decoding;
        } catch (...) {
            error = std::current_exception();
        }
        if (stale())
            co_return;
        if (!error && buffer.frameLength() == 0)
            error = std::make_exception_ptr(PreviewError(PreviewError::Kind::badFile));
    }

    if (!error) {
        // From here to the start of playback nothing suspends, so a newer press cannot be overtaken.
        auto player = std::make_unique<AudioPlayer>(options_.outputFactory);
        player->setBuffer(std::move(buffer));
        connect(player.get(), &AudioPlayer::finished, this, [this, generation] {
            // Only schedules: the player is inside its own signal here.
            QTimer::singleShot(0, this, [this, generation] { playerFinished(generation); });
        });
        if (player->play()) {
            player_ = std::move(player);
            setPlayingID(id);
            setLoadingID(std::nullopt);
            task_.reset();
            co_return;
        }
        error = std::make_exception_ptr(PreviewError(PreviewError::Kind::wouldNotStart));
    }

    task_.reset();
    setLoadingID(std::nullopt);
    emit failed(message(error));
}

void OnlinePreviewer::playerFinished(quint64 generation)
{
    // The end of an earlier preview must not stop the one started since.
    if (generation == generation_ && player_)
        stop();
}

QCoro::Task<QString> OnlinePreviewer::localCopy(QUrl source, QString id, Http::Cancellation cancellation)
{
    if (source.isLocalFile()) {
        const QString path = source.toLocalFile();
        if (!isInside(path, options_.libraryFolder))
            throw PreviewError(PreviewError::Kind::badFile);
        co_return path;
    }
    if (!Http::isFetchable(source))
        throw PreviewError(PreviewError::Kind::offline);

    const QDir folder(options_.cacheFolder);
    const QString cached = folder.filePath(cacheFileName(id, source));
    if (QFileInfo::exists(cached)) {
        CacheFolder::touch(cached);
        co_return cached;
    }
    if (!QDir().mkpath(options_.cacheFolder))
        throw PreviewError(PreviewError::Kind::badFile);

    // Named as every writer names its temporary file: what a killed run leaves, the next tidy-up
    // takes.
    const AudioFile::HeldTemporaryName held(options_.cacheFolder, QStringLiteral("preview"));
    const QString partial = held.path();
    Http::Request request;
    request.url = source;
    request.headers = {{QByteArrayLiteral("User-Agent"), previewUserAgent}};
    request.timeoutMs = options_.timeoutMs;
    auto downloading = Http::download(request, partial, cancellation);
    const Http::Response response = co_await std::move(downloading);
    if (response.status != 200) {
        QFile::remove(partial);
        throw PreviewError(PreviewError::Kind::offline);
    }
    QFile::remove(cached);
    if (!QFile::rename(partial, cached)) {
        QFile::remove(partial);
        throw PreviewError(PreviewError::Kind::badFile);
    }
    removeLeftovers(options_.cacheFolder);
    CacheFolder::prune(options_.cacheFolder, options_.cacheMaxBytes, cached);
    co_return cached;
}

QString OnlinePreviewer::cacheFileName(const QString& id, const QUrl& source)
{
    QString name;
    for (QChar c : id) {
        if (c == QLatin1Char('/'))
            c = QLatin1Char('_');
        const bool asciiLetterOrDigit = c.unicode() < 128 && c.isLetterOrNumber();
        if (asciiLetterOrDigit || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-'))
            name.append(c);
    }
    // Hidden files are downloads under way to the pruning: a cached preview is never one.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name + QLatin1Char('.') + Openverse::fileExtension(source).toLower();
}

QString OnlinePreviewer::message(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const PreviewError& previewError) {
        return previewError.sentence();
    } catch (const Http::Error&) {
        return PreviewError(PreviewError::Kind::offline).sentence();
    } catch (...) {
    }
    return PreviewError(PreviewError::Kind::badFile).sentence();
}
