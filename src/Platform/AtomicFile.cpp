#include "Platform/AtomicFile.h"

#include "Platform/AudioFile.h"
#include "Platform/QuitSignals.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

std::mutex hookMutex;
FaultHook faultHook;

std::optional<QString> injectedFault(const QString& path, Step step)
{
    FaultHook hook;
    {
        const std::lock_guard lock(hookMutex);
        hook = faultHook;
    }
    return hook ? hook(path, step) : std::nullopt;
}

// A name beside path under which its file is kept already: a second name for the same file, or a
// file of the same bytes. Empty when there is none.
QString keptBefore(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QByteArray prefix = QFile::encodeName(info.fileName() + QStringLiteral(".unreadable-"));
    struct stat original {};
    if (::stat(QFile::encodeName(path).constData(), &original) != 0)
        return {};
    DIR* dir = ::opendir(QFile::encodeName(info.absolutePath()).constData());
    if (!dir)
        return {};
    QString found;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.constData(), size_t(prefix.size())) != 0)
            continue;
        struct stat kept {};
        if (::fstatat(::dirfd(dir), entry->d_name, &kept, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(kept.st_mode))
            continue;
        bool same = kept.st_dev == original.st_dev && kept.st_ino == original.st_ino;
        if (!same && kept.st_size == bytes.size()) {
            const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            QFile file;
            if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                same = file.readAll() == bytes && file.error() == QFileDevice::NoError;
            else if (fd >= 0)
                ::close(fd);
        }
        if (same) {
            found = info.absoluteDir().filePath(QFile::decodeName(entry->d_name));
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

void setFaultHook(FaultHook hook)
{
    const std::lock_guard lock(hookMutex);
    faultHook = std::move(hook);
}

bool write(const QString& path, const QByteArray& data, QString* error)
{
    // Written with the system calls themselves: Qt's file classes lose errno on a failed write
    // ("Unknown error" for a full disk or a file-size limit), and the user is owed the reason.
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    const auto systemMessage = [](int code) { return QString::fromLocal8Bit(std::strerror(code)); };

    // Begun, a write is let finish by the end of a quit however slowly the disk takes it.
    const QuitSignals::WriteUnderWay underWay;
    const QByteArray target = QFile::encodeName(path);
    if (const auto fault = injectedFault(path, Step::open))
        return fail(*fault);
    // Named as every writer names its temporary files, so the sweeps after a killed run take it
    // and never a file of the user's; held from them while this write lasts.
    const QFileInfo info(path);
    const AudioFile::HeldTemporaryName held(info.absolutePath(), info.fileName());
    const QByteArray temporary = QFile::encodeName(held.path());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(systemMessage(errno));
    const auto abandon = [&](const QString& message) {
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(message);
    };
    // The new file gets the old one's permissions, or those a new file would get.
    struct stat old {};
    if (::stat(target.constData(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    if (const auto fault = injectedFault(path, Step::write))
        return abandon(*fault);
    const char* next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return abandon(systemMessage(errno));
        }
        next += written;
        left -= written;
    }
    if (const auto fault = injectedFault(path, Step::commit))
        return abandon(*fault);
    // On disk before the rename, so a power cut leaves the old file or the whole new one.
    if (::fsync(fd) != 0)
        return abandon(systemMessage(errno));
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(systemMessage(code));
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(systemMessage(code));
    }
    // The rename itself is on disk once the folder is synced.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

QString keepAside(const QString& path, const QByteArray& bytes, QString* error)
{
    // Kept once: a start that finds the same file again (its repaired index could not be written)
    // adds no other name.
    if (QString kept = keptBefore(path, bytes); !kept.isEmpty())
        return kept;
    const QByteArray source = QFile::encodeName(path);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n <= 1000; ++n) {
        const QString target = path + QStringLiteral(".unreadable-") + stamp
                               + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        const QByteArray name = QFile::encodeName(target);
        // A second name for the same file keeps it whole (and its times); the file system may
        // have none, then a copy of its text is written.
        if (::link(source.constData(), name.constData()) == 0)
            return target;
        if (errno == EEXIST)
            continue;
        struct stat info {};
        if (::lstat(name.constData(), &info) == 0)
            continue;
        return write(target, bytes, error) ? target : QString();
    }
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(EEXIST));
    return {};
}

} // namespace AtomicFile
