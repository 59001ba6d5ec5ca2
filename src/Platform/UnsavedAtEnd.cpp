#include "Platform/UnsavedAtEnd.h"

#include "Platform/AppPaths.h"
#include "Platform/WholeIo.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace UnsavedAtEnd {

namespace {

// This run's record of a subject: its name, its text, and the descriptor that holds its lock.
struct Held {
    QByteArray name;
    QByteArray text;
    int fd = -1;
};

constexpr int kSubjects = 2;
std::mutex heldMutex;
Held held[kSubjects];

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

// Writes text whole at the new name path, locked and flushed to the disk. The open descriptor
// (which holds the lock), or -1 with nothing left at path.
int writeLocked(const QByteArray& path, const QByteArray& text)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const bool whole = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && WholeIo::writeAll(fd, text.constData(), text.size()) == 0;
    if (!whole || ::fsync(fd) != 0) {
        ::unlink(path.constData());
        ::close(fd);
        return -1;
    }
    return fd;
}

// Flushes the folder's names to the disk, so a record moved in or taken away stays so after the
// power goes.
void syncFolder(const QByteArray& path)
{
    const QByteArray where = path.left(path.lastIndexOf('/') + 1);
    const int dir = ::open(where.isEmpty() ? "." : where.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    ::fsync(dir);
    ::close(dir);
}

// Opens the records' folder: through a link the user made too (a data folder moved to another
// disk and a link left in its place), never through one another user made.
int openFolder(const QByteArray& where)
{
    struct stat link {};
    if (::lstat(where.constData(), &link) != 0)
        return -1;
    if (S_ISLNK(link.st_mode)) {
        if (link.st_uid != ::geteuid())
            return -1;
        return ::open(where.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return ::open(where.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

bool keep(Subject subject, const QString& sentence)
{
    const QByteArray text = sentence.toUtf8();
    const std::lock_guard lock(heldMutex);
    Held& record = held[index(subject)];
    if (record.fd >= 0 && record.text == text)
        return true;
    if (record.name.isEmpty()) {
        const QString where = folder();
        QDir().mkpath(where);
        record.name = QFile::encodeName(QDir(where).filePath(recordName(subject)));
    }
    // The new text goes whole under a temporary name, then over the run's own name (its pid and a
    // random part): at every moment the record says the one or the other, never a part of either.
    const QByteArray part = record.name + ".part";
    const int fd = writeLocked(part, text);
    if (fd < 0)
        return false;
    if (::rename(part.constData(), record.name.constData()) != 0) {
        ::unlink(part.constData());
        ::close(fd);
        return false;
    }
    syncFolder(record.name);
    if (record.fd >= 0)
        ::close(record.fd);
    record.fd = fd;
    record.text = text;
    return true;
}

void clear(Subject subject)
{
    const std::lock_guard lock(heldMutex);
    Held& record = held[index(subject)];
    if (record.fd >= 0) {
        ::unlink(record.name.constData());
        syncFolder(record.name);
        ::close(record.fd);
    }
    record = Held{};
}

bool kept(Subject subject)
{
    const std::lock_guard lock(heldMutex);
    return held[index(subject)].fd >= 0;
}

QStringList takeRecorded()
{
    const int dir = openFolder(QFile::encodeName(folder()));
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
            bytes.truncate(qsizetype(std::max<qint64>(0, WholeIo::readUpTo(fd, bytes.data(), bytes.size()))));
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
