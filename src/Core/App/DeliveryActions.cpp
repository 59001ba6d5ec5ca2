#include "Core/App/AppModel.h"
#include "Core/App/AppModelPrivate.h"
#include "Core/Delivery/DragStaging.h"
#include "Core/Delivery/FinalCut.h"
#include "Core/Library/LibraryStore.h"
#include "Platform/Async.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>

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

AppModel::DragFile AppModel::dragProvider(const SoundItem& item)
{
    const QString file = library_->filePath(item);
    if (const auto staged = DragStaging::stage(file, item.name))
        return DragFile{*staged, QFileInfo(*staged).completeBaseName()};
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

    // The drag needs its files when it starts, so this waits for them; the renders run on the
    // pool while the window keeps painting (user input waits until the files are ready).
    const QString source = library_->filePath(item);
    const EffectSettings fx = editor_->effects();
    QList<QString> paths;
    QList<QFuture<ExportOutcome>> futures;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto path = DragStaging::reserve(names[i], QStringLiteral("wav"));
        if (!path)
            continue;
        const auto part = parts[i];
        paths.append(*path);
        futures.append(Async::run([source, part, fx, to = *path] {
            return exportWithEffects(source, part.start, part.end, fx, to);
        }));
    }
    for (const auto& future : futures) {
        if (!future.isFinished()) {
            QEventLoop loop;
            QFutureWatcher<ExportOutcome> watcher;
            QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
            watcher.setFuture(future);
            if (!future.isFinished())
                loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    for (qsizetype i = 0; i < futures.size(); ++i) {
        if (futures[i].result().ok())
            staged.urls.append(QUrl::fromLocalFile(paths[i]));
    }
    return staged;
}

AppModel::StagedFiles AppModel::stageFiles(const QList<SoundItem>& items)
{
    StagedFiles staged;
    if (items.isEmpty())
        return staged;
    for (const auto& item : items) {
        if (const auto path = DragStaging::stage(library_->filePath(item), item.name))
            staged.urls.append(QUrl::fromLocalFile(*path));
    }
    staged.label = items.first().name;
    return staged;
}
