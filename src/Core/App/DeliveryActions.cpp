#include "Core/App/AppModel.h"
#include "Core/App/AppModelPrivate.h"
#include "Core/Delivery/DragStaging.h"
#include "Core/Delivery/FinalCut.h"
#include "Core/Library/LibraryStore.h"
#include "Platform/AppPaths.h"
#include "Platform/Async.h"
#include "Platform/AudioFile.h"
#include "Platform/FileCopy.h"
#include "Platform/Text.h"

#include "Core/Common/EngineLimit.h"
#include "Core/Common/SaveFailure.h"
#include "Platform/LongWork.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace AppActions;

QCoro::Task<> AppModel::sendToFinalCut(QList<SoundItem> items)
{
    if (items.isEmpty() || !FinalCut::isInstalled(*services_.workspace))
        co_return;
    const QString folder = QDir(library_->folder()).filePath(QStringLiteral("FinalCut"));
    if (const auto tooLong = firstTooLong(*this, items)) {
        sayTooLongToSave(*this, items[tooLong->index].name, folder, tooLong->reason);
        co_return;
    }
    QPointer<AppModel> self(this);
    WorkingGuard working(this);
    if (!QDir().mkpath(folder)) {
        say(QStringLiteral("Couldn't make the folder %1 in your library.").arg(quoted(QStringLiteral("FinalCut"))),
            true);
        co_return;
    }
    std::vector<FinalCut::Clip> clips;
    for (const auto& item : items) {
        std::optional<ExportResult> result;
        auto exporting = attempt(self, exportFree(item, 0, item.duration, folder, item.name, &result));
        const std::optional<QString> name = co_await exporting;
        if (!name)
            co_return;
        clips.push_back(FinalCut::Clip{item.name, QUrl::fromLocalFile(QDir(folder).filePath(*name)), result->frames,
                                       result->sampleRate, result->channels});
    }
    try {
        FinalCut::send(clips, folder, QStringLiteral("Vantorell"), *services_.workspace, *services_.clock);
    } catch (...) {
        say(sentence(std::current_exception()), true);
        co_return;
    }
    say(QStringLiteral("Sent %1 to %2.").arg(soundCount(items.size()), FinalCut::editorName(*services_.workspace)));
}

// One file a drag hands out.
struct AppActions::DragWanted {
    // The sound's or the part's name, as the notices say it.
    QString name;
    // What defines the file's content, and its extension.
    QByteArray identity;
    QString ext;
    // Where it is handed; none, with the reason in problem, where it cannot be.
    std::optional<DragStaging::Place> place;
    QString problem;
    // Writes the content into the file open as a descriptor; throws why it could not.
    std::function<void(int fd)> write;
};

namespace {

// What defines a handed-out copy of a library sound: the sound, and its file as it is now (a file
// rewritten in place is another source). Throws when the file cannot be looked at.
QJsonObject soundIdentity(const SoundItem& item, const QString& file)
{
    return QJsonObject{{QStringLiteral("sound"), Text::uuidString(item.id)},
                       {QStringLiteral("file"), item.fileName},
                       {QStringLiteral("source"), DragStaging::sourceIdentity(file)}};
}

// A file the drag cannot carry, and why.
DragWanted refused(const QString& name, const QString& problem)
{
    return DragWanted{name, {}, {}, std::nullopt, problem, {}};
}

// A file the drag carries, written by write where it is not handed already.
DragWanted wanted(const QJsonObject& identity, const QString& name, const QString& ext,
                  std::function<void(int)> write)
{
    DragWanted one{name, QJsonDocument(identity).toJson(QJsonDocument::Compact), ext, std::nullopt, {}, std::move(write)};
    one.place = DragStaging::place(one.identity, name, ext, &one.problem);
    return one;
}

// "“A”", "“A” and “B”", "“A”, “B” and “C”".
QString namesText(const QStringList& names)
{
    QStringList shown;
    for (const QString& name : names)
        shown.append(quoted(name));
    if (shown.size() < 2)
        return shown.value(0);
    const QString last = shown.takeLast();
    return shown.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QList<QUrl> urlsOf(const std::vector<std::optional<QString>>& handed)
{
    QList<QUrl> urls;
    for (const auto& path : handed)
        if (path)
            urls.append(QUrl::fromLocalFile(*path));
    return urls;
}

// Says what could not be made, a notice for each reason. Said while the drag's button is still
// held (stillDragging), the notices stay until it is let go, then for their usual time: the user
// still looks for the drag that did not come.
void sayFailures(AppModel& model, const QList<std::pair<QString, QString>>& failures,
                 const std::function<bool()>& stillDragging)
{
    QList<QUuid> said;
    QStringList reasons;
    for (const auto& failure : failures)
        if (!reasons.contains(failure.second))
            reasons.append(failure.second);
    for (const QString& reason : reasons) {
        QStringList names;
        for (const auto& [name, why] : failures)
            if (why == reason)
                names.append(name);
        said.append(model.say(
            SaveFailure::withReason(QStringLiteral("Couldn't prepare %1 for dragging").arg(namesText(names)), reason),
            true));
    }
    if (!said.isEmpty() && stillDragging && stillDragging())
        model.holdNotices(said, stillDragging);
}

// What the notices call the files of a drag: the one file's name, or "3 sounds".
QString dragWhat(const QStringList& names)
{
    return names.size() == 1 ? quoted(names.first()) : soundCount(names.size());
}

} // namespace

QCoro::Task<AppModel::StagedFiles> AppModel::prepareDrag(QList<SoundItem> items, std::function<bool()> stillDragging)
{
    std::vector<DragWanted> files;
    for (const auto& item : items) {
        const QString file = library_->filePath(item);
        try {
            files.push_back(wanted(soundIdentity(item, file), item.name, QFileInfo(file).suffix(),
                                   [file](int fd) { FileCopy::copyInto(file, fd); }));
        } catch (...) {
            files.push_back(refused(item.name, sentence(std::current_exception())));
        }
    }
    auto handing = handOut(std::move(files), items.isEmpty() ? QString() : items.first().name, std::move(stillDragging));
    co_return co_await handing;
}

QCoro::Task<AppModel::StagedFiles> AppModel::prepareSelectionDrag(std::function<bool()> stillDragging)
{
    const auto selected = selectedParts(*this);
    if (!selected)
        co_return StagedFiles{};
    const auto& [item, parts, names] = *selected;
    // A part is defined by its sound, its range and the effects it is rendered through.
    const QString source = library_->filePath(item);
    const EffectSettings fx = editor_->effects();
    QJsonObject identity;
    QString problem;
    try {
        identity = soundIdentity(item, source);
    } catch (...) {
        problem = sentence(std::current_exception());
    }
    identity.insert(QStringLiteral("effects"), fx.toJson());
    std::vector<DragWanted> files;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto part = parts[i];
        if (!problem.isEmpty()) {
            files.push_back(refused(names[i], problem));
            continue;
        }
        if (const auto tooLong = EngineLimit::refusal(part.start, part.end, item.duration, fx)) {
            files.push_back(refused(names[i], *tooLong));
            continue;
        }
        identity.insert(QStringLiteral("start"), part.start);
        identity.insert(QStringLiteral("end"), part.end);
        files.push_back(wanted(identity, names[i], QStringLiteral("wav"), [source, part, fx](int fd) {
            // Rendered in the private temporary folder, then copied into the drag's own file.
            const QString rendered = temporaryFile(QStringLiteral("wav"));
            const auto removed = qScopeGuard([&rendered] { AppPaths::removeOwnFile(rendered); });
            const ExportOutcome outcome = exportWithEffects(source, part.start, part.end, fx, rendered);
            if (!outcome.ok())
                std::rethrow_exception(outcome.error);
            FileCopy::copyInto(rendered, fd);
        }));
    }
    auto handing = handOut(std::move(files), names.isEmpty() ? item.name : names.first(), std::move(stillDragging));
    co_return co_await handing;
}

void AppModel::cancelDrag()
{
    if (dragCancel_)
        dragCancel_->store(true);
}

void AppModel::renewDragProgress(std::shared_ptr<std::atomic<bool>> job)
{
    QPointer<AppModel> self(this);
    services_.clock->singleShot(1000, this, [self, job] {
        if (!self || self->dragCancel_ != job || job->load())
            return;
        self->sayProgress(self->dragProgress_);
        self->renewDragProgress(job);
    });
}

// The files already there are handed as they are. The others are written on the pool one after
// another, each into a temporary file of the drag folder's own (DragStaging::Copy: written and
// moved in through its descriptor, never by a name another user could take), and moved to their
// place only when all are written, so no part of a file ever shows at a handed name; a write
// that fails takes its temporary file with it at once, so the room it took is free for the next
// (on a nearly full disk what fits is made and what does not is said). The temporary files go
// whatever happens (at the latest as the program ends, or by the next start's sweep after a
// kill). A quit stops the writes with the rest of the long work; a cancel stops these alone.
QCoro::Task<AppModel::StagedFiles> AppModel::handOut(std::vector<DragWanted> files, QString label,
                                                     std::function<bool()> stillDragging)
{
    QList<std::pair<QString, QString>> failures;
    std::vector<std::optional<QString>> handed(files.size());
    std::vector<size_t> toWrite;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i].place)
            failures.append({files[i].name, files[i].problem});
        else if (files[i].place->ready)
            handed[i] = files[i].place->path;
        else
            toWrite.push_back(i);
    }
    if (toWrite.empty()) {
        sayFailures(*this, failures, stillDragging);
        co_return StagedFiles{urlsOf(handed), label};
    }
    if (dragCancel_) {
        // The drag under way goes on; it says so again.
        sayProgress(dragProgress_);
        co_return StagedFiles{{}, label};
    }

    QPointer<AppModel> self(this);
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    QStringList writing;
    for (const size_t i : toWrite)
        writing.append(files[i].name);
    QString rootProblem;
    if (!DragStaging::makeRoot(&rootProblem)) {
        for (const QString& name : std::as_const(writing))
            failures.append({name, rootProblem});
        sayFailures(*this, failures, stillDragging);
        co_return StagedFiles{urlsOf(handed), label};
    }
    dragCancel_ = cancel;
    const auto progress = [&writing](qsizetype done) {
        const QString text = writing.size() == 1
            ? QStringLiteral("Preparing %1 for dragging\u2026").arg(quoted(writing.first()))
            : QStringLiteral("Preparing %1 for dragging, %2 of %3 ready\u2026")
                  .arg(soundCount(writing.size()))
                  .arg(done)
                  .arg(writing.size());
        return text + QStringLiteral(" Press Esc to cancel.");
    };
    dragProgress_ = progress(0);
    sayProgress(dragProgress_);
    renewDragProgress(cancel);

    // Each write is awaited before the next begins, also after a cancel or with the model gone:
    // it stops a block later, and its temporary file goes only once nothing writes it any more.
    // After a cancel, a quit or the model's end, no further write begins.
    std::vector<std::unique_ptr<DragStaging::Copy>> temporaries(toWrite.size());
    std::vector<std::exception_ptr> errors(toWrite.size());
    for (size_t k = 0; k < toWrite.size(); ++k) {
        temporaries[k] = std::make_unique<DragStaging::Copy>();
        QString unmade;
        if (!temporaries[k]->open(&unmade)) {
            errors[k] = std::make_exception_ptr(AudioFileError(AudioFileError::Kind::writeFailed, unmade));
            temporaries[k].reset();
            continue;
        }
        auto job = Async::run([write = files[toWrite[k]].write, fd = temporaries[k]->fd(), cancel] {
            const LongWork::Cancel cancelled(cancel.get());
            try {
                write(fd);
                return std::exception_ptr();
            } catch (...) {
                return std::current_exception();
            }
        });
        errors[k] = co_await job;
        if (errors[k])
            temporaries[k].reset();
        if (!self || cancel->load() || LongWork::stopping())
            break;
        if (dragCancel_ == cancel && writing.size() > 1) {
            const QString before = std::exchange(dragProgress_, progress(qsizetype(k + 1)));
            if (dragProgress_ != before) {
                sayProgress(dragProgress_);
                endProgress(before);
            }
        }
    }
    if (!self)
        co_return StagedFiles{};
    if (dragCancel_ == cancel)
        dragCancel_.reset();
    endProgress(dragProgress_);
    if (cancel->load()) {
        say(QStringLiteral("Stopped preparing %1 for dragging.").arg(dragWhat(writing)));
        co_return StagedFiles{{}, label};
    }
    for (size_t k = 0; k < toWrite.size(); ++k) {
        const DragWanted& one = files[toWrite[k]];
        if (errors[k]) {
            failures.append({one.name, sentence(errors[k])});
            continue;
        }
        if (!temporaries[k]) // not begun: the program ends
            continue;
        QString problem;
        if (const auto path = DragStaging::handIn(*temporaries[k], *one.place, one.identity, one.name, one.ext, &problem))
            handed[toWrite[k]] = *path;
        else
            failures.append({one.name, problem});
    }
    temporaries.clear();
    sayFailures(*this, failures, stillDragging);
    StagedFiles staged{urlsOf(handed), label};
    if (staged.urls.isEmpty() || (stillDragging && stillDragging()))
        co_return staged;
    QStringList made;
    for (size_t i = 0; i < files.size(); ++i)
        if (handed[i])
            made.append(files[i].name);
    say(made.size() == 1 ? QStringLiteral("%1 is ready to drag.").arg(quoted(made.first()))
                         : QStringLiteral("%1 are ready to drag.").arg(soundCount(made.size())));
    co_return StagedFiles{{}, label};
}
