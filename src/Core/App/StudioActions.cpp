#include "Audio/EffectRenderer.h"
#include "Audio/WaveformPeaks.h"
#include "Core/App/AppModel.h"
#include "Core/App/AppModelPrivate.h"
#include "Core/Common/FileNames.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Studio/StudioModel.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Async.h"
#include "Platform/AudioFile.h"
#include "Platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

using namespace AppActions;

namespace {

// Peaks a clip's waveform gets once its file has been measured.
constexpr int clipPeaks = 600;
// The gap before a clip placed after the end of the project.
constexpr double gapAfterEnd = 0.1;
// The share folders' name start.
const QString sharePrefix = QStringLiteral("VantorellShare-");

QString extensionOf(ExportPreset preset)
{
    return preset == ExportPreset::shortForm ? QStringLiteral("m4a") : QStringLiteral("wav");
}

double afterEnd(const StudioModel& studio)
{
    return studio.duration() > 0 ? studio.duration() + gapAfterEnd : 0;
}

QCoro::Task<> measurePeaks(QPointer<StudioModel> studio, QString source)
{
    auto job = Async::run([source] { return WaveformPeaks::compute(source, clipPeaks); });
    const QList<float> peaks = co_await std::move(job);
    if (studio && !peaks.isEmpty())
        studio->setBins(peaks, source);
}

} // namespace

void AppModel::addToStudio(const SoundItem& item, std::optional<double> at, double from, std::optional<double> to,
                           const EffectSettings& fx)
{
    StudioModel& studio = *studio_;
    const double end = to.value_or(item.duration);
    StudioModel::Clip clip;
    clip.id = QUuid::createUuid();
    clip.name = item.name;
    clip.source = library_->filePath(item);
    clip.sourceDuration = item.duration;
    if (item.thumbnail)
        clip.bins = QList<float>(item.thumbnail->begin(), item.thumbnail->end());
    clip.srcStart = from;
    clip.srcEnd = std::min(end, item.duration);
    clip.offset = std::max(0.0, at.value_or(studio.playhead()));
    clip.fx = fx;
    clip.muted = false;

    const double length = fx.speed < 0.25 ? (end - from) * 4 : (end - from) / fx.speed;
    studio.pushHistory();
    const int track = studio.trackWithRoom(clip.offset, std::max(length, 0.02));
    studio.appendClip(track, clip);
    studio.changed();

    auto measuring = measurePeaks(QPointer<StudioModel>(studio_), clip.source);
    Q_UNUSED(measuring);
}

void AppModel::sendToStudio()
{
    const auto item = selectedItem();
    if (!item)
        return;
    const EffectSettings fx = editor_->effects();
    for (const auto& part : qualifying(editorParts(*this)))
        addToStudio(*item, afterEnd(*studio_), part.start, part.end, fx);
    setSection(AppSection::studio);
    say(QStringLiteral("Opened in Studio. Add more sounds, or change this one."));
}

QCoro::Task<> AppModel::addOnlineToStudio(OnlineSound sound)
{
    QPointer<AppModel> self(this);
    auto adding = attempt(self, importOnline(sound));
    const std::optional<SoundItem> added = co_await adding;
    if (!added)
        co_return;
    const SoundItem& item = *added;
    addToStudio(item, std::nullopt, 0, std::nullopt, EffectSettings{});
    say(QStringLiteral("Added %1 to the timeline. It is saved in your library too.").arg(quoted(item.name)));
}

QCoro::Task<> AppModel::dropIntoStudio(QList<QUrl> urls, double at)
{
    QPointer<AppModel> self(this);
    WorkingGuard working(this);
    double time = at;
    for (const auto& url : urls) {
        try {
            auto importing = library_->importFile(url, SoundOrigin::imported);
            const SoundItem item = co_await std::move(importing);
            if (!self)
                co_return;
            addToStudio(item, time, 0, std::nullopt, EffectSettings{});
            time = afterEnd(*studio_);
        } catch (...) {
            if (!self)
                co_return;
            say(sentence(std::current_exception()), true);
        }
    }
}

QCoro::Task<> AppModel::importIntoStudio()
{
    if (!services_.pickFiles)
        co_return;
    const auto picked = services_.pickFiles();
    if (!picked)
        co_return;
    QPointer<AppModel> self(this);
    WorkingGuard working(this);
    for (const auto& url : *picked) {
        try {
            auto importing = library_->importFile(url, SoundOrigin::imported);
            const SoundItem item = co_await std::move(importing);
            if (!self)
                co_return;
            addToStudio(item, afterEnd(*studio_), 0, std::nullopt, EffectSettings{});
        } catch (...) {
            if (!self)
                co_return;
            say(sentence(std::current_exception()), true);
        }
    }
}

QCoro::Task<> AppModel::writeMix(QString to, ExportPreset preset, double fadeIn, double fadeOut)
{
    auto mixing = studio_->mixdown(StudioModel::Unrenderable::failTheMix);
    AudioBuffer buffer = co_await std::move(mixing);
    const qint64 frames = buffer.frameLength();
    // Moved, not copied: a copy of a long mix would hold the main thread (and the quit) meanwhile.
    auto writing = Async::run([buffer = std::move(buffer)] { return EffectRenderer::writeTemp(buffer); });
    const QString render = co_await std::move(writing);
    const RemoveOnExit remove{render};
    const ExportRequest request{render, 0, double(frames) / 48000.0 + 1.0, preset, fadeIn, fadeOut};
    auto exporting = Async::run([request, to] { return AudioExporter::exportAudio(request, to); });
    co_await std::move(exporting);
}

QCoro::Task<> AppModel::addMixToLibrary(ShareOptions options)
{
    if (const auto tooLong = studio_->tooLongToMix()) {
        say(*tooLong, true);
        co_return;
    }
    QPointer<AppModel> self(this);
    WorkingGuard working(this);
    RemoveOnExit remove;
    try {
        const QString temporary = temporaryFile(extensionOf(options.preset));
        remove.path = temporary;
        auto mixing = writeMix(temporary, options.preset, options.fadeIn, options.fadeOut);
        co_await std::move(mixing);
        if (!self)
            co_return;
        // Named from the start, so that a failure of the import names the mix, not the file.
        SoundInfo info;
        info.name = options.name.isEmpty() ? QStringLiteral("Mix") : options.name;
        auto importing = library_->importFile(temporary, SoundOrigin::cut, options.tags, info);
        const SoundItem imported = co_await std::move(importing);
        if (!self)
            co_return;
        auto updating = library_->update(imported, [name = options.name](SoundItem& item) {
            item.name = name;
            item.nameIsAuto = false;
        });
        const SoundItem stored = co_await std::move(updating);
        if (!self)
            co_return;
        say(QStringLiteral("Added %1 to your library.").arg(quoted(stored.name)));
    } catch (...) {
        if (self)
            say(SaveFailure::ofAction(SaveFailure::addLead(options.name, QStringLiteral("the mix")),
                                      std::current_exception()),
                true);
    }
}

QCoro::Task<std::optional<QString>> AppModel::prepareShare(ShareOptions options)
{
    if (const auto tooLong = studio_->tooLongToMix()) {
        say(*tooLong, true);
        co_return std::nullopt;
    }
    QPointer<AppModel> self(this);
    WorkingGuard working(this);
    // A folder of its own in this user's private temporary folder.
    QString root;
    try {
        root = AppPaths::tempFolder();
    } catch (...) {
        say(sentence(std::current_exception()), true);
        co_return std::nullopt;
    }
    const QString folder = QDir(root).filePath(sharePrefix + Text::uuidString(QUuid::createUuid()));
    if (!AppPaths::makeOwnFolder(folder)) {
        say(QStringLiteral("Couldn't make a folder for sharing the mix in %1.").arg(root), true);
        co_return std::nullopt;
    }
    const QString base = options.name.isEmpty() ? QStringLiteral("Mix") : options.name;
    const QString name = freeName(folder, base, extensionOf(options.preset));
    const QString file = QDir(folder).filePath(name);
    try {
        auto mixing = writeMix(file, options.preset, options.fadeIn, options.fadeOut);
        co_await std::move(mixing);
    } catch (...) {
        // Nothing half-made is handed on or left behind: the export took its own file with it.
        QDir().rmdir(folder);
        if (self)
            say(SaveFailure::ofAction(SaveFailure::shareLead(name, root), std::current_exception()), true);
        co_return std::nullopt;
    }
    // The next start after this run takes the mix by this note, and nothing the user saves beside
    // it. Without the note the mix stays there: it is handed on all the same.
    AppPaths::noteHandedOut(file);
    co_return file;
}

QCoro::Task<bool> AppModel::saveMixCopy(QString file, QString target)
{
    const QFileInfo place(target);
    if (QFileInfo(file).absoluteFilePath() == place.absoluteFilePath()) {
        say(savedTo(quoted(place.fileName()), place.absolutePath()));
        co_return true;
    }
    QPointer<AppModel> self(this);
    // The copy goes to a temporary file beside the target, is synced and then renamed over it.
    auto copying = Async::run([file, target]() -> QString {
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly))
            return source.errorString();
        const QByteArray data = source.readAll();
        if (source.error() != QFileDevice::NoError)
            return source.errorString();
        QString reason;
        return AtomicFile::write(target, data, &reason) ? QString() : reason;
    });
    const QString reason = co_await copying;
    if (!self)
        co_return reason.isEmpty();
    if (reason.isEmpty()) {
        say(savedTo(quoted(place.fileName()), place.absolutePath()));
        co_return true;
    }
    say(SaveFailure::sentence(place.fileName(), place.absolutePath(), reason), true);
    co_return false;
}

void AppModel::removeShareFolders(const QString& temporaryFolder)
{
    // The folders prepareShare() made, real folders and never a link, except this run's own. The
    // user may have saved files there (the picker leads there): only what the program wrote goes,
    // the mix by its note and the files of writes cut short, and the folder only where nothing
    // else is left in it.
    static const QRegularExpression shareName(QRegularExpression::anchoredPattern(
        sharePrefix + Text::uuidPattern()));
    const QDir root(temporaryFolder);
    for (const auto& name :
         root.entryList({sharePrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot)) {
        const QString folder = root.filePath(name);
        if (!shareName.match(name).hasMatch() || AppPaths::madeThisRun(folder))
            continue;
        // Asked for each folder: a copy that started since the listing made its own folders after
        // it took the private folder, and is seen here before any of them is touched.
        if (AppPaths::sharedWithAnotherCopy(temporaryFolder))
            return;
        AppPaths::removeHandedOutLeft(folder);
        AudioFile::removeLeftovers(folder);
        QDir().rmdir(folder); // refused while anything is left in it, and for a link
    }
}
