#include "Core/Library/LibraryStore.h"

#include "Core/Common/FileNames.h"
#include "Core/Library/LibraryIndexFile.h"
#include "Core/Library/LibrarySaver.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/AudioFile.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QUnhandledException>
#include <qcoro/qcorofuture.h>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString indexName = QStringLiteral("index.json");

// Waits until store has read its index, for a change asked before; throws
// LibraryError::saveFailed when the store is destroyed first (the change must not go on).
QCoro::Task<> untilLoadedForChange(LibraryStore* store)
{
    QPointer<LibraryStore> self(store);
    auto waiting = store->untilLoaded();
    co_await waiting;
    if (!self)
        throw LibraryError::saveFailed(QStringLiteral("the library was closed"));
}

// What is at the index's name when it is not a file, as the end of a sentence.
QString notAFile(mode_t mode)
{
    const QString kind = S_ISDIR(mode)                    ? QStringLiteral("a folder")
                         : S_ISFIFO(mode)                 ? QStringLiteral("a named pipe")
                         : S_ISSOCK(mode)                 ? QStringLiteral("a socket")
                         : S_ISCHR(mode) || S_ISBLK(mode) ? QStringLiteral("a device")
                                                          : QStringLiteral("something other than a file");
    return QStringLiteral("\u201C%1\u201D in the library folder is %2, not a file").arg(indexName, kind);
}

// An index of size bytes as the end of a sentence that says it is far too large.
QString tooLarge(qint64 size)
{
    const double gigabytes = double(size) / 1e9;
    return QStringLiteral("\u201C%1\u201D is %2 GB, far larger than any library's index")
        .arg(indexName, QString::number(gigabytes, 'f', gigabytes < 9.95 ? 1 : 0));
}

// The bytes of the file at path (a link followed), or nothing with problem set to why not. Only a
// regular file is read: anything else at that name (a folder, a named pipe, a device) is refused
// at once, never opened to wait for a writer.
std::optional<QByteArray> readRegularFile(const QString& path, std::optional<LibraryError>& problem)
{
    const auto systemReason = [](int code) { return LibraryError::readOnly(QString::fromLocal8Bit(std::strerror(code))); };
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        problem = systemReason(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = LibraryError::readOnly(notAFile(info.st_mode));
        return std::nullopt;
    }
    // Not blocking, and asked again once open: what is there may have changed meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = systemReason(errno);
        return std::nullopt;
    }
    const int failure = ::fstat(fd, &info) != 0 ? errno : 0;
    if (failure != 0 || !S_ISREG(info.st_mode)) {
        problem = failure != 0 ? systemReason(failure) : LibraryError::readOnly(notAFile(info.st_mode));
        ::close(fd);
        return std::nullopt;
    }
    // Reading it would take the memory of the whole (or fail to), for no library.
    if (info.st_size > LibraryIndexFile::largestIndexSize) {
        problem = LibraryError::openFailed(tooLarge(info.st_size));
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        problem = LibraryError::readOnly(file.errorString());
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        problem = LibraryError::readOnly(file.errorString());
        return std::nullopt;
    }
    return bytes;
}

// The threads of background openings, apart from the shared pool: the end of the process waits
// for the shared pool's work, and an opening stuck in the system (a file system that does not
// answer, the folder's lock held by a process that is itself stuck) must not hold it up. Never
// destroyed, so never waited for; a thread ends when its opening is done.
QThreadPool* openingPool()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setExpiryTimeout(0);
        return made;
    }();
    return pool;
}

// Why an opening failed, as the end of a sentence; empty when that is not known.
QString failureReason(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& e) {
        // What the thread pool made of an exception that is not a QException.
        return e.exception() ? failureReason(e.exception()) : QString();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("there isn't enough memory to read it");
    } catch (const LibraryError& e) {
        return e.reason();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return {};
}

// How many background openings are reading.
std::atomic<int> openingsRunning{0};

} // namespace

bool LibraryStore::openingInBackground()
{
    return openingsRunning.load() > 0;
}

struct LibraryStore::Opened {
    QList<SoundItem> items;
    QList<QByteArray> records;
    QByteArray indexText;
    std::optional<LibraryError> problem;
    std::optional<DamagedIndex> damage;
    // Shared so that a result can be copied out of its future; one holder at a time.
    std::shared_ptr<FolderLock> lock = std::make_shared<FolderLock>();
    Recovery recovered;
    bool hasSearch = false;
    QList<SearchEntry> searchEntries;
    SearchCorpus corpus;
};

LibraryStore::LibraryStore(const QString& folder, QObject* parent)
    : LibraryStore(folder, Opening::now, parent)
{
}

LibraryStore::LibraryStore(const QString& folder, Opening opening, QObject* parent)
    : QObject(parent)
    , folder_(folder.isEmpty() ? AppPaths::libraryFolder() : folder)
    , saver_(std::make_shared<LibrarySaver>(QDir(folder_).filePath(indexName)))
{
    QDir().mkpath(folder_);
    if (opening == Opening::now) {
        try {
            install(open(folder_, false));
        } catch (...) {
            install(failedOpening(std::current_exception()));
        }
        return;
    }
    loaded_ = false;
    loading_.reportStarted();
    auto loading = loadInBackground();
    Q_UNUSED(loading);
}

QCoro::Task<> LibraryStore::loadInBackground()
{
    QPointer<LibraryStore> self(this);
    ++openingsRunning;
    auto reading = QtConcurrent::run(openingPool(), [folder = folder_] {
        // Also when the opening throws.
        const auto done = qScopeGuard([] { --openingsRunning; });
        return open(folder, true);
    });
    // A failure ends the opening too: the library is loaded, empty and read-only, and says why.
    std::optional<Opened> opened;
    std::exception_ptr failure;
    try {
        opened = co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    install(opened ? std::move(*opened) : failedOpening(failure));
    loaded_ = true;
    loading_.reportFinished();
    emit itemsChanged();
    emit loaded();
}

QCoro::Task<> LibraryStore::untilLoaded()
{
    if (loaded_)
        co_return;
    // Resumed from the event loop: a waiter finds the store gone when it was destroyed first.
    QFuture<void> done = loading_.future();
    co_await done;
}

void LibraryStore::install(Opened opened)
{
    items_ = std::move(opened.items);
    records_ = std::move(opened.records);
    indexText_ = std::move(opened.indexText);
    openProblem_ = std::move(opened.problem);
    damagedIndex_ = std::move(opened.damage);
    lock_ = std::move(opened.lock);
    recoveredCount_ = opened.recovered.moved;
    notRecovered_ = {opened.recovered.notMoved, opened.recovered.reason};
    if (opened.hasSearch) {
        searchEntries_ = std::move(opened.searchEntries);
        searchValid_ = true;
        corpus_ = std::move(opened.corpus);
    }
}

LibraryStore::Opened LibraryStore::failedOpening(std::exception_ptr error)
{
    const QString reason = failureReason(error);
    Opened failed;
    failed.problem = LibraryError::openFailed(reason.isEmpty() ? QStringLiteral("its opening failed") : reason);
    return failed;
}

LibraryStore::~LibraryStore()
{
    if (!loaded_)
        loading_.reportFinished();
    // The changes still on their way to the disk are recorded for the next start to say while the
    // end waits for them, should it be cut short meanwhile; once written, only what was lost is.
    saver_->recordInFlight(unwrittenChanges());
    saver_->waitForDone();
    saver_->recordLost();
    if (endWithProcess_) {
        // Still reachable from here, so a leak checker at exit does not count them.
        struct Left {
            QList<SoundItem> items;
            QList<QByteArray> records;
            QByteArray indexText;
            QList<SearchEntry> searchEntries;
            SearchCorpus corpus;
            Left* next = nullptr;
        };
        static Left* left = nullptr;
        left = new Left{std::move(items_), std::move(records_), std::move(indexText_), std::move(searchEntries_),
                        std::move(corpus_), left};
    }
}

QString LibraryStore::filePath(const SoundItem& item) const
{
    return QDir(folder_).filePath(item.fileName);
}

bool LibraryStore::isLibraryFileName(const QString& fileName)
{
    if (!FileNames::isBareName(fileName) || fileName == indexName || fileName.startsWith(indexName + QLatin1Char('.')))
        return false;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && FileNames::isPlainExtension(QStringView(fileName).mid(dot + 1));
}

std::optional<LibraryIndexFile::Decoded> LibraryStore::readIndex(const QString& folder,
    std::optional<LibraryError>& problem, std::optional<QSet<QString>>& named, std::optional<DamagedIndex>& damage)
{
    const QString path = QDir(folder).filePath(indexName);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        named.emplace();
        return std::nullopt;
    }
    // Not the index's fault when it cannot be read: it stays where it is and nothing is written
    // over it this run.
    std::optional<QByteArray> bytes = readRegularFile(path, problem);
    if (!bytes)
        return std::nullopt;
    LibraryIndexFile::Decoded decoded = LibraryIndexFile::decodeWithRecords(*bytes);
    const bool reencoded = decoded.encoding != LibraryIndexFile::Encoding::utf8;
    const bool guessed = LibraryIndexFile::isGuess(decoded.encoding);
    if (!decoded.whole() || reencoded || decoded.unreadableCharacters || decoded.padding.any()) {
        // The user's file is kept as it is, where no write replaces it; what could be read then
        // becomes the index (in UTF-8), so the next start reads it whole. Files it named that no
        // record read names are left where they are (not tidied up now, and kept from it later).
        const QString encoding = LibraryIndexFile::nameOf(decoded.encoding);
        const QString what = !decoded.whole() ? QStringLiteral("part of its index is damaged")
            : guessed ? QStringLiteral("its index seems to be in %1, which Vantorell saves as UTF-8").arg(encoding)
            : reencoded ? QStringLiteral("its index is in %1, which Vantorell saves as UTF-8").arg(encoding)
            : decoded.unreadableCharacters ? QStringLiteral("some characters in its index could not be read")
                                           : QStringLiteral("its index has bytes around it that hold no text");
        QString reason;
        const QString keptAs = AtomicFile::keepAside(path, *bytes, &reason);
        if (keptAs.isEmpty()) {
            problem = LibraryError::readOnly(QStringLiteral("%1, and a copy of it couldn't be kept (%2)").arg(what, reason));
        } else if (!AtomicFile::write(path, LibraryIndexFile::join(decoded.records), &reason)) {
            // The original stays the index: nothing may be written over it this run, and the next
            // start finds it kept already.
            problem = LibraryError::readOnly(
                QStringLiteral("%1, and the repaired index couldn't be saved (%2); the original is kept as "
                               "\u201C%3\u201D in the library folder")
                    .arg(what, reason, QFileInfo(keptAs).fileName()));
        } else {
            damage = DamagedIndex{keptAs, int(decoded.items.size()), decoded.leftOut, decoded.brokenOff,
                                  reencoded ? encoding : QString(), decoded.unreadableCharacters, guessed,
                                  decoded.padding};
        }
        if (!decoded.whole())
            return decoded;
    }
    named.emplace();
    named->reserve(decoded.items.size());
    for (const SoundItem& item : std::as_const(decoded.items))
        named->insert(item.fileName);
    return decoded;
}

LibraryStore::Opened LibraryStore::open(const QString& folder, bool search)
{
    Opened opened;
    // Locked before the index is read: a store alone keeps every other one from changing the
    // library until its tidy-up is done.
    const bool alone = opened.lock->take(folder);
    std::optional<QSet<QString>> named;
    std::optional<LibraryIndexFile::Decoded> decoded = readIndex(folder, opened.problem, named, opened.damage);
    // One listing for the records' files, the tidy-up and the writers' leftovers.
    const std::optional<QStringList> files = listFiles(folder);
    if (decoded) {
        QSet<QString> present;
        if (files) {
            present.reserve(files->size());
            for (const QString& name : *files)
                present.insert(name);
        }
        // The records left out are dropped in place.
        QList<SoundItem>& items = decoded->items;
        QList<QByteArray>& records = decoded->records;
        qsizetype kept = 0;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString& fileName = items.at(i).fileName;
            if (!isLibraryFileName(fileName))
                continue;
            // A folder that could not be listed whole is asked file by file.
            if (files ? !present.contains(fileName) : !QFileInfo::exists(QDir(folder).filePath(fileName)))
                continue;
            if (kept != i) {
                items[kept] = std::move(items[i]);
                records[kept] = std::move(records[i]);
            }
            ++kept;
        }
        items.resize(kept);
        records.resize(kept);
        opened.items = std::move(items);
        opened.records = std::move(records);
        opened.indexText = std::move(decoded->text);
    }
    if (files) {
        if (alone && named && !opened.problem)
            opened.recovered = recover(folder, *files, *named);
        AudioFile::removeLeftovers(folder, *files);
    }
    opened.lock->share();
    if (search) {
        opened.searchEntries = makeSearchEntries(opened.items);
        opened.corpus = gather(opened.searchEntries, opened.items);
        opened.hasSearch = true;
    }
    return opened;
}

void LibraryStore::checkWritable() const
{
    if (openProblem_)
        throw *openProblem_;
}

QByteArray LibraryStore::encodeOrThrow(const SoundItem& item)
{
    std::optional<QByteArray> record = LibraryIndexFile::encode(item);
    if (!record) {
        throw LibraryError::saveFailed(
            QStringLiteral("the length or waveform of \u201C%1\u201D is not a number").arg(item.name));
    }
    return std::move(*record);
}

QString LibraryStore::describe(const Undo& undo) const
{
    if (undo.entries.empty())
        return {};
    const qsizetype index = undo.entries.front().first;
    const QString now = index >= 0 && index < items_.size() ? items_.at(index).name : QString();
    switch (undo.kind) {
    case Undo::Kind::replaced: {
        const QString& before = undo.entries.front().second.first.name;
        if (before != now)
            return QStringLiteral("rename of \u201C%1\u201D to \u201C%2\u201D").arg(before, now);
        return QStringLiteral("changes to \u201C%1\u201D").arg(now);
    }
    case Undo::Kind::inserted:
        return QStringLiteral("addition of \u201C%1\u201D to the library").arg(now);
    case Undo::Kind::erased:
        if (undo.entries.size() == 1)
            return QStringLiteral("deletion of \u201C%1\u201D").arg(undo.entries.front().second.first.name);
        return QStringLiteral("deletion of %1 sounds").arg(undo.entries.size());
    }
    return {};
}

QStringList LibraryStore::unwrittenChanges() const
{
    const quint64 written = saver_->writtenThrough();
    QStringList changes;
    for (const Undo& undo : pending_)
        if (undo.generation > written && !undo.change.isEmpty())
            changes.push_back(undo.change);
    return changes;
}

QCoro::Task<> LibraryStore::save(Undo undo, QStringList deleteAfterwards)
{
    const quint64 generation = ++generation_;
    undo.generation = generation;
    undo.change = describe(undo);
    pending_.push_back(std::move(undo));
    QPointer<LibraryStore> self(this);
    QFuture<LibrarySaver::Result> writing
        = saver_->write(generation, records_, std::move(deleteAfterwards), unwrittenChanges());
    const LibrarySaver::Result result = co_await writing;
    if (!self) {
        if (!result.ok)
            throw LibraryError::saveFailed(result.error);
        co_return;
    }
    if (result.ok) {
        // Everything up to this change is on disk now.
        std::erase_if(pending_, [generation](const Undo& u) { return u.generation <= generation; });
        co_return;
    }
    if (generation > revertedThrough_)
        revertToDisk();
    throw LibraryError::saveFailed(result.error);
}

void LibraryStore::revertToDisk()
{
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        switch (it->kind) {
        case Undo::Kind::replaced: {
            const auto& [index, entry] = it->entries.front();
            items_[index] = entry.first;
            records_[index] = entry.second;
            searchReplace(index);
            break;
        }
        case Undo::Kind::inserted: {
            const qsizetype index = it->entries.front().first;
            items_.removeAt(index);
            records_.removeAt(index);
            searchErase(index);
            break;
        }
        case Undo::Kind::erased:
            for (const auto& [index, entry] : it->entries) {
                items_.insert(index, entry.first);
                records_.insert(index, entry.second);
                searchInsert(index);
            }
            break;
        }
    }
    const bool changed = !pending_.empty();
    pending_.clear();
    revertedThrough_ = generation_;
    saver_->resume(generation_);
    if (changed)
        emit itemsChanged();
}

QCoro::Task<SoundItem> LibraryStore::update(SoundItem item, std::function<void(SoundItem&)> change)
{
    if (!loaded_) {
        auto waiting = untilLoadedForChange(this);
        co_await waiting;
    }
    const auto it = std::find_if(items_.cbegin(), items_.cend(), [&](const SoundItem& s) { return s.id == item.id; });
    if (it == items_.cend())
        co_return item;
    checkWritable();
    const qsizetype index = it - items_.cbegin();
    SoundItem changed = *it;
    change(changed);
    QByteArray record = encodeOrThrow(changed);

    Undo undo;
    undo.kind = Undo::Kind::replaced;
    undo.entries.push_back({index, {items_.at(index), records_.at(index)}});
    const bool differs = !(changed == items_.at(index));
    if (differs) {
        items_[index] = changed;
        searchReplace(index);
    }
    records_[index] = std::move(record);
    if (differs)
        emit itemsChanged();

    QPointer<LibraryStore> self(this);
    auto saving = save(std::move(undo));
    co_await saving;
    if (!self)
        co_return changed;
    // The stored record: the same change, unless a later one changed it again.
    const auto now = std::find_if(items_.cbegin(), items_.cend(), [&](const SoundItem& s) { return s.id == item.id; });
    co_return now == items_.cend() ? changed : *now;
}

QCoro::Task<SoundItem> LibraryStore::rename(SoundItem item, QString name, std::optional<bool> autoName)
{
    auto renaming = update(std::move(item), [name, autoName](SoundItem& s) {
        s.name = name;
        if (autoName)
            s.nameIsAuto = *autoName;
    });
    co_return co_await renaming;
}

QCoro::Task<> LibraryStore::remove(SoundItem item)
{
    if (!loaded_) {
        auto waiting = untilLoadedForChange(this);
        co_await waiting;
    }
    checkWritable();
    Undo undo;
    undo.kind = Undo::Kind::erased;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (items_.at(i).id == item.id)
            undo.entries.push_back({i, {items_.at(i), records_.at(i)}});
    }
    for (auto it = undo.entries.rbegin(); it != undo.entries.rend(); ++it) {
        items_.removeAt(it->first);
        records_.removeAt(it->first);
        searchErase(it->first);
    }
    const bool changed = !undo.entries.empty();
    if (changed)
        emit itemsChanged();
    // The file named by the stored record, never the caller's copy (which may name another
    // sound's file), and only once no record left names it. Only a library file name is ever
    // joined to the folder, so nothing outside it, and none of the library's own files, can be
    // deleted; the file goes once the index no longer names it.
    QStringList deleteAfterwards;
    for (const auto& entry : undo.entries) {
        const QString& name = entry.second.first.fileName;
        const bool stillNamed = std::any_of(items_.cbegin(), items_.cend(),
                                            [&](const SoundItem& other) { return other.fileName == name; });
        const QString path = QDir(folder_).filePath(name);
        if (isLibraryFileName(name) && !stillNamed && !deleteAfterwards.contains(path))
            deleteAfterwards.append(path);
    }
    auto saving = save(std::move(undo), std::move(deleteAfterwards));
    co_await saving;
}

bool LibraryStore::contains(const QString& sourceID) const
{
    return std::any_of(items_.cbegin(), items_.cend(),
        [&](const SoundItem& s) { return s.sourceID && *s.sourceID == sourceID; });
}
