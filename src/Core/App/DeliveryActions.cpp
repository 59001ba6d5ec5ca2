#include "Core/App/AppModel.h"
#include "Core/App/AppModelPrivate.h"
#include "Core/Delivery/DragStaging.h"
#include "Core/Delivery/FinalCut.h"
#include "Core/Library/LibraryStore.h"
#include "Platform/Async.h"
#include "Platform/FileCopy.h"
#include "Platform/Text.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

using namespace AppActions;

QCoro::Task<> AppModel::sendToFinalCut(QList<SoundItem> items)
{
    if (items.isEmpty() || !FinalCut::isInstalled(*services_.workspace))
        co_return;
    QPointer<AppModel> self(this);
    WorkingGuard working(this);
    const QString folder = QDir(library_->folder()).filePath(QStringLiteral("FinalCut"));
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

namespace {

// One file a drag hands out: what defines its content (empty when that cannot be known), the name
// and extension it is handed under, and how its content is written to a given path (false, or an
// exception, when it could not be).
struct Wanted {
    QByteArray identity;
    QString name;
    QString ext;
    std::function<bool(const QString& to)> write;
};

// What defines a handed-out copy of a library sound: the sound and its file as the library holds
// it now (a file changed in place gives another).
QJsonObject soundIdentity(const SoundItem& item, const QString& file)
{
    return QJsonObject{{QStringLiteral("sound"), Text::uuidString(item.id)},
                       {QStringLiteral("file"), item.fileName},
                       {QStringLiteral("source"), DragStaging::sourceIdentity(file)}};
}

QByteArray identityText(const QJsonObject& identity)
{
    return QJsonDocument(identity).toJson(QJsonDocument::Compact);
}

Wanted soundCopy(const SoundItem& item, const QString& file)
{
    QByteArray identity;
    try {
        identity = identityText(soundIdentity(item, file));
    } catch (...) {
    }
    return Wanted{identity, item.name, QFileInfo(file).suffix(), [file](const QString& to) {
                      FileCopy::copy(file, to);
                      return true;
                  }};
}

// The file handed for wanted, after the write of a temporary file of the drag folder that stands
// for it (none when the write failed or the file could not be put there). It goes to the first
// free name of its folder, without replacing anything, and is recorded there; where another
// running copy took that name meanwhile, the place is asked again (that copy's file, once
// recorded, is handed instead).
std::optional<QString> placed(const Wanted& wanted, const TemporaryIn& temporary, bool written)
{
    if (!written)
        return std::nullopt;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const auto place = DragStaging::place(wanted.identity, wanted.name, wanted.ext);
        if (!place)
            return std::nullopt;
        if (place->ready)
            return place->path;
        if (!QDir().mkpath(QFileInfo(place->path).path()))
            return std::nullopt;
        if (moveWithoutReplacing(temporary.path(), place->path, nullptr)) {
            // Left unrecorded, the file is handed this once; a later drag writes a fresh copy.
            DragStaging::recordWritten(place->path);
            return place->path;
        }
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// The handed-out files, in the order wanted, each where it could be had. A file handed before
// that is still as the program wrote it is handed as it is: it is the user's and is never written
// again. The others are written on the pool, each to a temporary file of the drag folder, and
// moved to a free name only when whole, so no part of a file ever shows at a handed name; the
// temporary files go whatever happens (at the latest as the program ends, or by the next start's
// sweep after a kill). The drag needs its files when it starts, so this waits for them; the window
// keeps painting meanwhile (user input waits until the files are ready).
QList<std::optional<QString>> handOut(const QList<Wanted>& wanted)
{
    QList<std::optional<QString>> handed(wanted.size());
    std::vector<std::unique_ptr<TemporaryIn>> temporaries(wanted.size());
    std::vector<QFuture<bool>> writes(wanted.size());
    const QString folder = DragStaging::root();
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (wanted[i].identity.isEmpty())
            continue;
        const auto place = DragStaging::place(wanted[i].identity, wanted[i].name, wanted[i].ext);
        if (!place)
            continue;
        if (place->ready) {
            handed[i] = place->path;
            continue;
        }
        if (!QDir().mkpath(folder))
            continue;
        temporaries[i] = std::make_unique<TemporaryIn>(folder, QFileInfo(place->path).suffix());
        writes[i] = Async::run([write = wanted[i].write, to = temporaries[i]->path()] {
            try {
                return write(to);
            } catch (...) {
                return false;
            }
        });
    }
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (!temporaries[i])
            continue;
        QFuture<bool>& future = writes[i];
        if (!future.isFinished()) {
            QEventLoop loop;
            QFutureWatcher<bool> watcher;
            QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
            watcher.setFuture(future);
            if (!future.isFinished())
                loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        handed[i] = placed(wanted[i], *temporaries[i], future.result());
    }
    return handed;
}

} // namespace

AppModel::DragFile AppModel::dragProvider(const SoundItem& item)
{
    const QString file = library_->filePath(item);
    if (const auto handed = handOut({soundCopy(item, file)}).first())
        return DragFile{*handed, QFileInfo(*handed).completeBaseName()};
    return DragFile{file, std::nullopt};
}

AppModel::StagedFiles AppModel::stageSelectionFiles()
{
    const auto selected = selectedParts(*this);
    if (!selected)
        return {};
    const auto& [item, parts, names] = *selected;
    StagedFiles staged;
    staged.label = names.isEmpty() ? item.name : names.first();

    // A part is defined by its sound, its range and the effects it is rendered through.
    const QString source = library_->filePath(item);
    const EffectSettings fx = editor_->effects();
    QJsonObject identity;
    try {
        identity = soundIdentity(item, source);
    } catch (...) {
    }
    identity.insert(QStringLiteral("effects"), fx.toJson());
    QList<Wanted> wanted;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto part = parts[i];
        identity.insert(QStringLiteral("start"), part.start);
        identity.insert(QStringLiteral("end"), part.end);
        wanted.append(Wanted{identity.contains(QStringLiteral("source")) ? identityText(identity) : QByteArray(),
                             names[i], QStringLiteral("wav"), [source, part, fx](const QString& to) {
                                 return exportWithEffects(source, part.start, part.end, fx, to).ok();
                             }});
    }
    for (const auto& handed : handOut(wanted))
        if (handed)
            staged.urls.append(QUrl::fromLocalFile(*handed));
    return staged;
}

AppModel::StagedFiles AppModel::stageFiles(const QList<SoundItem>& items)
{
    StagedFiles staged;
    if (items.isEmpty())
        return staged;
    QList<Wanted> wanted;
    for (const auto& item : items)
        wanted.append(soundCopy(item, library_->filePath(item)));
    for (const auto& handed : handOut(wanted))
        if (handed)
            staged.urls.append(QUrl::fromLocalFile(*handed));
    staged.label = items.first().name;
    return staged;
}
