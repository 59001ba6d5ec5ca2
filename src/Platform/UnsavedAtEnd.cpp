#include "Platform/UnsavedAtEnd.h"

#include "Platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace UnsavedAtEnd {

namespace {

// A record ready to be written: its bytes and its names, all made on the main thread.
struct Prepared {
    QByteArray temporary;
    QByteArray final;
    QByteArray text;
};

constexpr int kSubjects = 2;
std::atomic<const Prepared*> prepared[kSubjects] = {nullptr, nullptr};
static_assert(std::atomic<const Prepared*>::is_always_lock_free, "read by the watching thread");

// Every preparation stays until the process ends: the watching thread may be writing one while
// the main thread prepares another.
std::mutex keptMutex;
std::vector<std::unique_ptr<const Prepared>> kept;
// The records this run wrote stay open, and locked, until the process ends.
std::vector<int> heldOpen;

QString folderForTests;

const char* subjectName(Subject subject)
{
    return subject == Subject::settings ? "settings" : "library";
}

int index(Subject subject)
{
    return subject == Subject::settings ? 0 : 1;
}

// The record's name for this run: ".unsaved-<subject>-<pid>-<16 hex digits>".
QString recordName(Subject subject)
{
    const quint64 random = QRandomGenerator::system()->generate64();
    return QStringLiteral(".unsaved-%1-%2-%3")
        .arg(QLatin1String(subjectName(subject)))
        .arg(qint64(::getpid()))
        .arg(random, 16, 16, QLatin1Char('0'));
}

const QRegularExpression& recordPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.unsaved-(settings|library)-\\d+-[0-9a-f]{16}$"));
    return pattern;
}

const QRegularExpression& partPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.unsaved-(settings|library)-\\d+-[0-9a-f]{16}\\.part$"));
    return pattern;
}

// Writes the record whole under its temporary name, locked, and moves it in without replacing
// anything. With system calls alone. The open descriptor (which holds the lock), or -1.
int writeRecord(const Prepared& record)
{
    const int fd = ::open(record.temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    bool whole = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const char* next = record.text.constData();
    qsizetype left = record.text.size();
    while (whole && left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            whole = false;
            break;
        }
        next += written;
        left -= written;
    }
    // The new name is the run's own (its pid and a random part): a link there is no record of its.
    if (!whole || ::link(record.temporary.constData(), record.final.constData()) != 0) {
        ::unlink(record.temporary.constData());
        ::close(fd);
        return -1;
    }
    ::unlink(record.temporary.constData());
    return fd;
}

const Prepared* make(Subject subject, const QString& sentence)
{
    const QString where = folder();
    QDir().mkpath(where);
    const QString name = QDir(where).filePath(recordName(subject));
    auto record = std::make_unique<const Prepared>(
        Prepared{QFile::encodeName(name + QStringLiteral(".part")), QFile::encodeName(name), sentence.toUtf8()});
    const Prepared* made = record.get();
    const std::lock_guard lock(keptMutex);
    kept.push_back(std::move(record));
    return made;
}

} // namespace

QString folder()
{
    if (!folderForTests.isEmpty())
        return folderForTests;
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Vantorell"));
}

void setFolderForTests(const QString& path)
{
    folderForTests = path;
}

void prepare(Subject subject, const QString& sentence)
{
    prepared[index(subject)].store(make(subject, sentence));
}

void clear(Subject subject)
{
    prepared[index(subject)].store(nullptr);
}

bool record(Subject subject, const QString& sentence)
{
    clear(subject);
    const int fd = writeRecord(*make(subject, sentence));
    if (fd < 0)
        return false;
    const std::lock_guard lock(keptMutex);
    heldOpen.push_back(fd);
    return true;
}

void writeCutShort()
{
    for (auto& slot : prepared) {
        if (const Prepared* record = slot.exchange(nullptr))
            // Left open: the process ends in a moment, and with it the lock.
            [[maybe_unused]] const int fd = writeRecord(*record);
    }
}

QStringList takeRecorded()
{
    const QByteArray where = QFile::encodeName(folder());
    const int dir = ::open(where.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return {};
    struct Found {
        timespec changed;
        QString name;
        QString sentence;
    };
    std::vector<Found> found;
    const int listing = ::dup(dir);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries && listing >= 0)
        ::close(listing);
    std::vector<QString> names;
    if (entries) {
        while (const dirent* entry = ::readdir(entries))
            names.push_back(QFile::decodeName(entry->d_name));
        ::closedir(entries);
    }
    for (const QString& name : names) {
        const bool isRecord = recordPattern().match(name).hasMatch();
        if (!isRecord && !partPattern().match(name).hasMatch())
            continue;
        const QByteArray encoded = QFile::encodeName(name);
        const int fd = ::openat(dir, encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        // Only a record the user's own and no one else's to write is read or removed; one its
        // writer still holds (a copy still ending) waits for a later start.
        const bool own = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
                         && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && info.st_nlink == 1;
        if (!own || ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        QByteArray bytes;
        if (isRecord && info.st_size <= 64 * 1024) {
            bytes.resize(qsizetype(info.st_size));
            qsizetype got = 0;
            while (got < bytes.size()) {
                const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += n;
            }
            bytes.truncate(got);
        }
        ::unlinkat(dir, encoded.constData(), 0);
        ::close(fd);
        if (!isRecord)
            continue;
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString sentence = decode(bytes);
        if (!decode.hasError() && !sentence.trimmed().isEmpty())
            found.push_back({info.st_ctim, name, sentence});
    }
    ::close(dir);
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.changed.tv_sec != b.changed.tv_sec)
            return a.changed.tv_sec < b.changed.tv_sec;
        if (a.changed.tv_nsec != b.changed.tv_nsec)
            return a.changed.tv_nsec < b.changed.tv_nsec;
        return a.name < b.name;
    });
    QStringList sentences;
    for (const Found& f : found)
        if (!sentences.contains(f.sentence))
            sentences.push_back(f.sentence);
    return sentences;
}

} // namespace UnsavedAtEnd
