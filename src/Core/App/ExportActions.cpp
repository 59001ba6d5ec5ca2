/*
 * Writes sounds, or parts of them, as files into a folder the user can reach. exportWithEffects
 * renders and encodes on a worker, exportItem checks the length and awaits it, and exportFree puts
 * the result under a free name. The save actions run exportFree once for each part or sound, in
 * order, and stop at the first that gives no name. An online sound skips the export: its download
 * is copied and placed in the same way.
 */
#include "Audio/EffectRenderer.h"
#include "Core/App/AppModel.h"
#include "Core/App/AppModelPrivate.h"
#include "Core/Common/EngineLimit.h"
#include "Core/Common/FileNames.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Library/NamePolicy.h"
#include "Core/Search/Openverse.h"
#include "Platform/Async.h"
#include "Platform/FileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

using namespace AppActions;

QString AppModel::ExportOutcome::sentence() const
{
    return error ? AppActions::sentence(error) : QString();
}

// Runs on a worker, so it takes all it needs as arguments and touches no model state. Whatever is
// thrown is caught into the outcome; exportItem throws it again once it is back from the wait.
AppModel::ExportOutcome AppModel::exportWithEffects(const QString& source, double start, double end,
                                                    const EffectSettings& fx, const QString& to)
{
    ExportOutcome outcome;
    try {
        // With neutral effects the source is exported directly, without a render or a temporary
        // file, and with the plain fade-out.
        if (fx.isNeutral()) {
            outcome.result = AudioExporter::exportAudio(
                ExportRequest{source, start, end, ExportPreset::anyEditor, exportFadeIn, plainFadeOut}, to);
            return outcome;
        }
        const AudioBuffer rendered = EffectRenderer::render(source, start, end, fx);
        const qint64 frames = rendered.frameLength();
        const QString temporary = EffectRenderer::writeTemp(rendered);
        // Declared before the export, so the rendered file goes also when the export throws.
        const RemoveOnExit remove{temporary};
        // The end lies a second past the rendered length at 48000 frames a second, so the range
        // covers every frame: 96000 frames give 96000 / 48000 + 1 = 3.0.
        outcome.result = AudioExporter::exportAudio(ExportRequest{temporary, 0, double(frames) / 48000.0 + 1.0,
                                                                  ExportPreset::anyEditor, exportFadeIn,
                                                                  renderedFadeOut},
                                                    to);
    } catch (...) {
        // An outcome with an error carries no result.
        outcome.result.reset();
        outcome.error = std::current_exception();
    }
    return outcome;
}

QCoro::Task<ExportResult> AppModel::exportItem(SoundItem item, double start, double end, QString to)
{
    const QString source = library_->filePath(item);
    const EffectSettings fx = exportEffects(*this, item);
    // Refused before any work: the renderer would only find it out of memory.
    if (const auto tooLong = EngineLimit::refusal(start, end, item.duration, fx))
        throw FileError(*tooLong);
    // The lambda holds copies, so the job can run on even if the model goes meanwhile.
    auto job = Async::run([source, start, end, fx, to] { return exportWithEffects(source, start, end, fx, to); });
    const ExportOutcome outcome = co_await std::move(job);
    if (!outcome.ok())
        std::rethrow_exception(outcome.error);
    co_return *outcome.result;
}

QStringList AppModel::partNames(const SoundItem& item, const QList<std::optional<QString>>& labels)
{
    // A single part, or none, takes the sound's own name, whatever its label.
    if (labels.size() < 2)
        return {item.name};
    // A generic sound name would say nothing in front of a part's name, so it is left out.
    const QString prefix = NamePolicy::isGeneric(item.name) ? QString() : item.name + QStringLiteral(" \u2013 ");
    QHash<QString, int> counts;
    QStringList names;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString base = labels[i] ? *labels[i] : QStringLiteral("Part %1").arg(i + 1);
        // Counted per base name, from 1: for a sound "Rain", the labels "Kick", "Kick" and none
        // give "Rain – Kick", "Rain – Kick 2" and "Rain – Part 3".
        const int count = ++counts[base];
        names.append(prefix + base + (count >= 2 ? QStringLiteral(" %1").arg(count) : QString()));
    }
    return names;
}

QString AppModel::freeName(const QString& folder, const QString& displayName, const QString& ext)
{
    for (int number = 1;; ++number) {
        const QString name = candidateName(displayName, ext, number);
        const QString path = QDir(folder).filePath(name);
        // exists() follows links and is false for a dangling one, so links are asked about
        // separately. The name is free only at the moment of the look; nothing reserves it.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return name;
    }
}

// Returns the file's name, not its path, and it can differ from the name asked for when that is
// taken. A non-null result must outlive the wait; it is set only once the file is in place.
QCoro::Task<QString> AppModel::exportFree(SoundItem item, double start, double end, QString folder, QString name,
                                          std::optional<ExportResult>* result)
{
    // The export goes to a hidden file of its own in the folder and is then moved onto the first
    // free name, so no file there is ever replaced, not even one that appears meanwhile.
    // A failure names the file and the folder before the reason.
    const QString shown = candidateName(name, QStringLiteral("wav"), 1);
    // Lives in the coroutine's frame, so it is held through the export and the move.
    const TemporaryIn held(folder, QStringLiteral("wav"));
    const QString temporary = held.path();
    std::optional<ExportResult> written;
    QString error;
    try {
        auto exporting = exportItem(item, start, end, temporary);
        written = co_await std::move(exporting);
    } catch (...) {
        error = sentence(std::current_exception());
    }
    if (!written)
        throw FileError(SaveFailure::sentence(shown, folder, error));
    const auto placed = placeFree(temporary, folder, name, QStringLiteral("wav"), &error);
    if (!placed)
        throw FileError(SaveFailure::sentence(shown, folder, error));
    if (result)
        *result = *written;
    co_return *placed;
}

QCoro::Task<> AppModel::saveToDesktop()
{
    const auto selected = selectedParts(*this);
    if (!selected || selected->parts.isEmpty())
        co_return;
    const auto& [item, parts, names] = *selected;
    const QString folder = saveFolder();
    // All parts are checked before the first is written, so one that is too long refuses the whole
    // save instead of leaving half of it.
    if (const auto tooLong = firstTooLong(*this, item, parts)) {
        sayTooLongToSave(*this, names[tooLong->index], folder, tooLong->reason);
        co_return;
    }
    QPointer<AppModel> self(this);
    WorkingGuard working(this);
    QString written;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        auto saving = attempt(self, exportFree(item, parts[i].start, parts[i].end, folder, names[i], nullptr));
        // No name ends the save here; the parts already placed stay in the folder.
        const std::optional<QString> saved = co_await saving;
        if (!saved)
            co_return;
        // Keeps the name really given, which the notice shows when there is just one part.
        written = *saved;
    }
    if (parts.size() == 1)
        say(savedTo(quoted(written), folder));
    else
        say(savedTo(soundCount(parts.size()), folder));
}

QCoro::Task<> AppModel::saveToDesktop(QList<SoundItem> items)
{
    if (items.isEmpty())
        co_return;
    const QString folder = saveFolder();
    if (const auto tooLong = firstTooLong(*this, items)) {
        sayTooLongToSave(*this, items[tooLong->index].name, folder, tooLong->reason);
        co_return;
    }
    QPointer<AppModel> self(this);
    WorkingGuard working(this);
    for (const auto& item : items) {
        // Each sound goes out whole, from 0 to its duration, under its own name.
        auto saving = attempt(self, exportFree(item, 0, item.duration, folder, item.name, nullptr));
        const std::optional<QString> saved = co_await saving;
        if (!saved)
            co_return;
    }
    say(savedTo(soundCount(items.size()), folder));
}

QCoro::Task<bool> AppModel::saveOnlineToDesktop(OnlineSound sound)
{
    QPointer<AppModel> self(this);
    QString downloaded;
    try {
        auto downloading = services_.download(sound);
        downloaded = co_await std::move(downloading);
    } catch (...) {
        if (self)
            say(sentence(std::current_exception()), true);
        co_return false;
    }
    // Set up before the check on the model below, so the download's folder is removed on every way
    // out from here, also when the model is gone.
    struct RemoveDownload {
        QString file;
        ~RemoveDownload() { removeDownloadFolder(file); }
    } const cleanup{downloaded};
    if (!self)
        co_return false;
    const QString folder = saveFolder();
    const QString ext = FileNames::outsideExtension(QFileInfo(downloaded).suffix(), QStringLiteral("mp3"));
    const TemporaryIn held(folder, ext);
    const QString temporary = held.path();
    QString error;
    std::optional<QString> placed;
    try {
        // Copied under a temporary name first, so a half-written file never shows under the final
        // one. The lambda uses the two paths alone, not the model.
        auto copying = Async::run([downloaded, temporary] { FileCopy::copy(downloaded, temporary); });
        co_await copying;
    } catch (...) {
        error = sentence(std::current_exception()); // the system's reason: "No space left on device"
    }
    if (!self)
        co_return false;
    if (error.isEmpty())
        placed = placeFree(temporary, folder, sound.title, ext, &error);
    // Reached by a failed copy as well as a failed move; either one has left its reason in error.
    if (!placed) {
        say(SaveFailure::sentence(candidateName(sound.title, ext, 1), folder, error), true);
        co_return false;
    }
    say(savedTo(quoted(*placed), folder));
    co_return true;
}
