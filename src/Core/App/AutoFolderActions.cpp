#include "Core/App/AppModel.h"
#include "Core/App/AppModelPrivate.h"
#include "Core/Delivery/AutoFolder.h"
#include "Core/Library/LibraryStore.h"
#include "Platform/Async.h"
#include "Platform/AudioFile.h"
#include "Platform/Clock.h"
#include "Platform/Text.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <dirent.h>

using namespace AppActions;

namespace {

const QString cannotOpenText = QStringLiteral("Vantorell can't open that folder any more. Choose it again.");

// The delay between a change of the library or the folder settings and the pass that follows it.
constexpr qint64 settleMs = 1000;

struct Snapshot {
    QUuid id;
    QString name;
    QString source;
    double duration = 0;
};

struct PassResult {
    AutoFolder::Manifest entries;
    int copied = 0;
    std::optional<QString> problem;
};

// The names directly inside folder; nothing with error set when it cannot be read.
std::optional<QSet<QString>> listing(const QString& folder, QString* error)
{
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    QSet<QString> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.insert(name);
        errno = 0;
    }
    const int failure = errno;
    ::closedir(dir);
    if (failure != 0) {
        *error = QString::fromLocal8Bit(std::strerror(failure));
        return std::nullopt;
    }
    return names;
}

QString folderProblem(const QString& error)
{
    return QStringLiteral("Vantorell can't read that folder: %1.").arg(error);
}

// Gives the file from in folder the name to without replacing anything. A file that has that
// name already is done; a change of case only goes through a temporary name, since on a file
// system that ignores case the new name is the file itself.
bool renameInFolder(const QString& folder, const QString& from, const QString& to, QString* error)
{
    if (from == to)
        return true;
    const QDir dir(folder);
    if (from.compare(to, Qt::CaseInsensitive) != 0)
        return moveWithoutReplacing(dir.filePath(from), dir.filePath(to), error);
    const TemporaryIn held(folder, QStringLiteral("wav"));
    const QString& between = held.path();
    if (!moveWithoutReplacing(dir.filePath(from), between, error))
        return false;
    if (moveWithoutReplacing(between, dir.filePath(to), error))
        return true;
    // Another file has the new spelling: ours goes back to its old name.
    moveWithoutReplacing(between, dir.filePath(from), nullptr);
    return false;
}

} // namespace

QCoro::Task<> AppModel::syncAutoFolder()
{
    AutoFolder& folder = *autoFolder_;
    // Before the library is read its list is empty: a pass would take every sound for removed.
    if (!folder.enabled() || !folder.hasFolder() || folder.isSyncing() || !library_->isLoaded())
        co_return;
    QPointer<AppModel> self(this);
    QPointer<AutoFolder> guard(autoFolder_);
    folder.setSyncing(true);
    // A folder chosen while this pass runs ends it: nothing of the old folder reaches the new
    // folder's manifest, and a pass for the new folder follows.
    const quint64 choice = folder.choice();
    const auto current = [guard, choice] { return guard && guard->choice() == choice; };

    std::vector<Snapshot> snapshot;
    std::vector<std::pair<QUuid, QString>> pairs;
    for (const auto& item : library_->items()) {
        snapshot.push_back(Snapshot{item.id, item.name, library_->filePath(item), item.duration});
        pairs.emplace_back(item.id, item.name);
    }
    const AutoFolder::Manifest manifest = folder.manifest();

    auto list = services_.listFolder ? services_.listFolder : listing;
    auto body = [snapshot, pairs, manifest, list, current](QString path) -> QCoro::Task<PassResult> {
        PassResult pass;
        // Copies of a pass that was cut short; only passes write these names here.
        AudioFile::removeLeftovers(path);
        QString error;
        const auto existing = list(path, &error);
        if (!existing) {
            // Planning as for an empty folder would write over the user's own files.
            pass.problem = folderProblem(error);
            co_return pass;
        }
        const auto steps = AutoFolder::plan(pairs, manifest, *existing);
        for (const auto& step : steps) {
            if (!current())
                break;
            const auto record = std::find_if(snapshot.begin(), snapshot.end(),
                                             [&](const Snapshot& s) { return s.id == step.id; });
            if (record == snapshot.end())
                continue;
            const QString destination = QDir(path).filePath(step.fileName);
            const QString key = Text::uuidString(step.id);
            if (step.kind.isRename()) {
                QString moveError;
                if (renameInFolder(path, step.kind.from(), step.fileName, &moveError))
                    pass.entries.insert(key, AutoFolder::Entry{step.fileName, record->name});
                else
                    pass.problem = QStringLiteral("Couldn't rename %1 to %2: %3.")
                                       .arg(quoted(step.kind.from()), quoted(step.fileName), moveError);
                continue;
            }
            const TemporaryIn held(path, QStringLiteral("wav"));
            const QString temporary = held.path();
            const ExportRequest request{record->source, 0, record->duration, ExportPreset::anyEditor, exportFadeIn,
                                        plainFadeOut};
            auto job = Async::run([request, temporary]() -> std::optional<QString> {
                try {
                    AudioExporter::exportAudio(request, temporary);
                    return std::nullopt;
                } catch (...) {
                    return sentence(std::current_exception());
                }
            });
            const std::optional<QString> failed = co_await std::move(job);
            if (failed) {
                pass.problem = *failed;
                continue;
            }
            QString moveError;
            if (!moveWithoutReplacing(temporary, destination, &moveError)) {
                pass.problem = QStringLiteral("Couldn't write %1: %2.").arg(quoted(step.fileName), moveError);
                continue;
            }
            pass.entries.insert(key, AutoFolder::Entry{step.fileName, record->name});
            ++pass.copied;
        }
        co_return pass;
    };

    std::optional<PassResult> pass;
    try {
        auto running = folder.withFolder(std::move(body));
        pass = co_await std::move(running);
    } catch (...) {
        pass.reset();
    }
    if (!self || !guard)
        co_return;
    if (!current()) {
        folder.setSyncing(false);
        auto next = syncAutoFolder();
        co_await std::move(next);
        co_return;
    }
    if (!pass) {
        folder.record({}, cannotOpenText);
        folder.setSyncing(false);
        co_return;
    }
    folder.record(pass->entries, pass->problem);
    if (pass->copied >= 1) {
        const QString where = folder.folderName().value_or(QStringLiteral("your folder"));
        say(pass->copied == 1 ? QStringLiteral("Copied 1 sound to %1.").arg(where)
                              : QStringLiteral("Copied %1 sounds to %2.").arg(pass->copied).arg(where));
    }
    folder.setSyncing(false);
}

// Runs a pass at start (once the library is read) and one pass about 1 s after each change of the
// library's ids and names, the switch or the folder. Changes made while a pass runs do not start a
// pass of their own.
class AppModel::Watcher : public QObject {
public:
    explicit Watcher(AppModel* model)
        : QObject(nullptr)
        , model_(model)
    {
        connect(&model->autoFolder(), &AutoFolder::enabledChanged, this, &Watcher::changed);
        connect(&model->autoFolder(), &AutoFolder::hasFolderChanged, this, &Watcher::changed);
        if (model->library().isLoaded())
            start();
        else
            connect(&model->library(), &LibraryStore::loaded, this, &Watcher::start, Qt::SingleShotConnection);
    }

private:
    void start()
    {
        connect(&model_->library(), &LibraryStore::itemsChanged, this, [this] {
            if (namesChanged())
                changed();
        });
        runPass();
    }

    // Whether a record came, went or moved, or was renamed, since the last pass.
    bool namesChanged() const
    {
        const QList<SoundItem>& items = model_->library().items();
        if (items.size() != lastItems_.size())
            return true;
        if (items.constData() == lastItems_.constData())
            return false;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items.at(i).id != lastItems_.at(i).id || items.at(i).name != lastItems_.at(i).name)
                return true;
        }
        return false;
    }

    void changed()
    {
        if (passing_ || scheduled_)
            return;
        scheduled_ = true;
        QPointer<Watcher> self(this);
        model_->services().clock->singleShot(settleMs, this, [self] {
            if (!self)
                return;
            self->scheduled_ = false;
            self->runPass();
        });
    }

    void runPass() { auto pass = passTask(); }

    QCoro::Task<> passTask()
    {
        QPointer<Watcher> self(this);
        passing_ = true;
        auto syncing = model_->syncAutoFolder();
        co_await std::move(syncing);
        if (!self)
            co_return;
        passing_ = false;
        lastItems_ = model_->library().items();
    }

    AppModel* model_;
    bool passing_ = false;
    bool scheduled_ = false;
    // The library's list as the last pass saw it (shared with the library while it is the same:
    // no copy of each name).
    QList<SoundItem> lastItems_;
};

void AppModel::watchAutoFolder()
{
    if (!d_->watcher)
        d_->watcher = std::make_unique<Watcher>(this);
}

void AppModel::stopWatchingAutoFolder()
{
    d_->watcher.reset();
}
