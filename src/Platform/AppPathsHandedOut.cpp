#include "Platform/AppPaths.h"

#include "Platform/WholeIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The files the program hands to the user in a folder of its own (a shared mix), told from what
// the user puts beside them.
namespace AppPaths {

namespace {

QString systemMessage(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The note beside a file handed to the user (see noteHandedOut).
const char* const handedOutNote = ".vantorell-handed-out";

QString timeText(const struct timespec& time)
{
    return QString::number(qint64(time.tv_sec)) + QLatin1Char('.') + QString::number(qint64(time.tv_nsec));
}

// What a file is as the system keeps it, written as text (the numbers may not fit a double). The
// change time is the system's own: no tool can set it back, so a write after the note (one that
// keeps the size and sets the modification time back, as a tag editor may) tells. A note without
// it, as earlier versions wrote it, matches no file: such a change cannot be told there.
QJsonObject identity(const struct stat& info)
{
    return QJsonObject{
        {QStringLiteral("inode"), QString::number(quint64(info.st_ino))},
        {QStringLiteral("size"), QString::number(qint64(info.st_size))},
        {QStringLiteral("modified"), timeText(info.st_mtim)},
        {QStringLiteral("changed"), timeText(info.st_ctim)},
    };
}

// The text of the regular file name in the folder open as dir, when it is small; never waited for.
std::optional<QByteArray> smallFileAt(int dir, const char* name)
{
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 65536)
        return std::nullopt;
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    if (WholeIo::readUpTo(fd, bytes.data(), bytes.size()) != bytes.size())
        return std::nullopt;
    return bytes;
}

} // namespace

bool noteHandedOut(const QString& path, QString* error)
{
    const QFileInfo file(path);
    struct stat info {};
    const bool read = ::lstat(QFile::encodeName(file.absoluteFilePath()).constData(), &info) == 0;
    if (!read || !S_ISREG(info.st_mode)) {
        if (error)
            *error = systemMessage(read ? EINVAL : errno);
        return false;
    }
    QJsonObject note = identity(info);
    note.insert(QStringLiteral("file"), file.fileName());
    note.insert(QStringLiteral("process"), QString::number(::getpid()));
    const QByteArray text = QJsonDocument(note).toJson(QJsonDocument::Compact);
    // Written once, as a new file: a note read half-written (or left so by a kill) cannot be read,
    // and then nothing is removed by it.
    const QByteArray notePath = QFile::encodeName(file.absoluteDir().filePath(QLatin1String(handedOutNote)));
    const int fd = ::open(notePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = systemMessage(errno);
        return false;
    }
    qsizetype written = 0;
    int code = 0;
    while (written < text.size() && code == 0) {
        const ssize_t n = ::write(fd, text.constData() + written, size_t(text.size() - written));
        if (n > 0)
            written += n;
        else if (n == 0 || errno != EINTR)
            code = n == 0 ? EIO : errno;
    }
    ::close(fd);
    if (code == 0)
        return true;
    ::unlink(notePath.constData());
    if (error)
        *error = systemMessage(code);
    return false;
}

bool removeHandedOutLeft(const QString& folder)
{
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    const auto closed = qScopeGuard([dir] { ::close(dir); });
    struct stat noteInfo {};
    if (::fstatat(dir, handedOutNote, &noteInfo, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    const std::optional<QByteArray> text = smallFileAt(dir, handedOutNote);
    if (!text)
        return false;
    const QJsonObject note = QJsonDocument::fromJson(*text).object();
    const QString name = note.value(QStringLiteral("file")).toString();
    bool numbered = false;
    const qint64 process = note.value(QStringLiteral("process")).toString().toLongLong(&numbered);
    const bool bare = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name != QLatin1String(handedOutNote);
    // A note it cannot read says nothing it could act on: all stays as it is.
    if (!bare || !numbered || process <= 0 || process > std::numeric_limits<pid_t>::max())
        return false;
    // Its writer may still hand the file on, also where that is this run.
    if (pid_t(process) == ::getpid() || ::kill(pid_t(process), 0) == 0 || errno != ESRCH)
        return false;
    const QByteArray entry = QFile::encodeName(name);
    struct stat info {};
    if (::fstatat(dir, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
        QJsonObject written = note;
        written.remove(QStringLiteral("file"));
        written.remove(QStringLiteral("process"));
        // A file saved over it, changed in place, or put in its place is the user's.
        if (written == identity(info) && ::unlinkat(dir, entry.constData(), 0) != 0 && errno != ENOENT)
            return false;
    }
    return ::unlinkat(dir, handedOutNote, 0) == 0 || errno == ENOENT;
}

} // namespace AppPaths
