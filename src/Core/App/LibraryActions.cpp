/*
 * Moves sounds in and out of the library: the editor's parts, online sounds and removals.
 * addToLibrary() takes the parts one by one through export, import and update, and only then deals
 * with the source, the selection and the notice. Online sounds go through importOnline(), which
 * throws on failure, and addOnline() turns that into a bool and an optional notice. Since each
 * await may outlast the model, the coroutines hold a QPointer to it and check that before using
 * members again.
 */
#include "Core/App/AppModel.h"
#include "Core/App/AppModelPrivate.h"
#include "Core/Delivery/FinalCut.h"
#include "Core/Library/LibraryStore.h"
#include "Platform/AppPaths.h"

#include <QDir>
#include <QFile>

using namespace AppActions;

QCoro::Task<> AppModel::addToLibrary()
{
    const auto selected = selectedParts(*this);
    if (!selected || selected->parts.isEmpty())
        co_return;
    const auto& [source, parts, names] = *selected;
    // Checked for all parts before the first export, so one part that is too long stops the add
    // with nothing stored.
    if (const auto tooLong = firstTooLong(*this, source, parts)) {
        say(SaveFailure::withReason(SaveFailure::addLead(names[tooLong->index], QStringLiteral("the sound")),
                                    tooLong->reason),
            true);
        co_return;
    }
    QPointer<AppModel> self(this);
    WorkingGuard working(this);
    // A single part inherits the source's flag, so an automatic name may still be replaced later.
    // Several parts are marked false, which keeps applyHeard() from renaming them.
    const std::optional<bool> nameIsAuto = parts.size() == 1 ? source.nameIsAuto : std::optional<bool>(false);

    QList<SoundItem> added;
    std::vector<FinalCut::Clip> clips;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        RemoveOnExit remove;
        try {
            const QString temporary = temporaryFile(QStringLiteral("wav"));
            // Set before the export starts, so that the path is known however this round ends.
            remove.path = temporary;
            auto exporting = exportItem(source, parts[i].start, parts[i].end, temporary);
            const ExportResult result = co_await std::move(exporting);
            if (!self)
                co_return;
            // Named from the start, so that a failure of the import names the part, not the file.
            SoundInfo info;
            info.name = names[i];
            auto importing = library_->importFile(temporary, SoundOrigin::cut, source.tags, info);
            const SoundItem imported = co_await std::move(importing);
            if (!self)
                co_return;
            // The import was given only the name and the tags; where the sound came from, its
            // license and its credit are copied from the source here.
            auto updating = library_->update(imported, [name = names[i], nameIsAuto, from = source](SoundItem& item) {
                item.name = name;
                item.nameIsAuto = nameIsAuto;
                item.sourceID = from.sourceID;
                item.license = from.license;
                item.credit = from.credit;
                item.pageURL = from.pageURL;
            });
            const SoundItem stored = co_await std::move(updating);
            if (!self)
                co_return;
            added.append(stored);
            clips.push_back(FinalCut::Clip{stored.name, QUrl::fromLocalFile(library_->filePath(stored)), result.frames,
                                           result.sampleRate, result.channels});
        } catch (...) {
            // A failure ends the whole add, but earlier parts stay: if the third of four fails,
            // the first two remain in the library. The source is still there too, as it is removed
            // only after the loop.
            if (self)
                say(SaveFailure::ofAction(SaveFailure::addLead(names[i], QStringLiteral("the sound")),
                                          std::current_exception()),
                    true);
            co_return;
        }
    }

    // A source that is itself a cut stays beside its parts; one of another origin is replaced by
    // them. This must come after the loop, when each part is stored.
    if (source.origin != SoundOrigin::cut) {
        auto removing = attempt(self, library_->remove(source));
        const bool removed = co_await removing;
        if (!removed)
            co_return;
    }
    QSet<QUuid> ids;
    for (const auto& item : added)
        ids.insert(item.id);
    setMulti(ids);
    // added cannot be empty here: parts was not empty, and each round either appended a sound or
    // left the method.
    setSelection(added.first().id);

    QString text = added.size() == 1 ? QStringLiteral("Added %1 to your library.").arg(quoted(added.first().name))
                                     : QStringLiteral("Added %1 sounds to your library.").arg(added.size());
    if (alsoFinalCut_ && FinalCut::isInstalled(*services_.workspace)) {
        try {
            FinalCut::send(clips, library_->folder(), QStringLiteral("Vantorell"), *services_.workspace,
                           *services_.clock);
            text += QStringLiteral(" They're also in %1.").arg(FinalCut::editorName(*services_.workspace));
        } catch (...) {
            // The sounds are in the library already; this notice takes the place of the success
            // text, and nothing is undone.
            say(sentence(std::current_exception()), true);
            co_return;
        }
    }
    say(text);
}

void AppModel::remove(const QList<SoundItem>& items)
{
    QSet<QUuid> ids;
    for (const auto& item : items)
        ids.insert(item.id);
    // The selection and the marks let go of the ids before the first removal starts, so neither
    // points at a sound being removed.
    if (selection_ && ids.contains(*selection_))
        setSelection(std::nullopt);
    auto multi = multi_;
    multi.subtract(ids);
    multi_ = multi;
    emit multiChanged();
    for (const auto& item : items)
        reportSaving(library_->remove(item));
    if (!selection_ && !library_->items().isEmpty())
        setSelection(library_->items().first().id);
}

QCoro::Task<SoundItem> AppModel::importOnline(OnlineSound sound)
{
    QPointer<AppModel> self(this);
    auto downloading = services_.download(sound);
    const QString downloaded = co_await std::move(downloading);
    // Removes the download's folder when the coroutine ends, whether the import worked or threw.
    // It has to live until the awaited import below is done, because that reads the file.
    struct RemoveDownload {
        QString file;
        ~RemoveDownload() { removeDownloadFolder(file); }
    } const cleanup{downloaded};
    // There is no library to import into any more. The throw lets addOnline() answer false, and it
    // shows no notice without the model.
    if (!self)
        throw FileError(QString());
    auto importing = library_->importFile(downloaded, SoundOrigin::imported, {QStringLiteral("free")},
                                          onlineInfo(sound));
    co_return co_await std::move(importing);
}

QCoro::Task<bool> AppModel::addOnline(OnlineSound sound, bool quiet)
{
    QPointer<AppModel> self(this);
    try {
        auto adding = importOnline(sound);
        co_await std::move(adding);
    } catch (...) {
        if (self && !quiet)
            say(sentence(std::current_exception()), true);
        co_return false;
    }
    if (self && !quiet)
        say(QStringLiteral("Saved %1 to this computer. It works offline.").arg(quoted(sound.title)));
    // True means the import succeeded, even if the model has gone since; quiet only holds back the
    // notices.
    co_return true;
}
