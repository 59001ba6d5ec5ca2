// LibraryStore: the library's lock, and tidying up after runs that were killed.
#include "Core/Library/LibraryStore.h"

#include "Core/Common/FileNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString recoveredName = QStringLiteral("Recovered");

// The temporary file of an index write: mkstemp's six letters and digits after "index.json.".
bool isIndexTemporary(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^index\\.json\\.[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

// An audio file as an import names it: the record's upper-case UUID and the source's extension.
bool isImportName(const QString& name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(?:\\.([^.]*))?$"));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() && (!match.hasCaptured(1) || FileNames::isPlainExtension(match.capturedView(1)));
}

bool isRegularFile(const QByteArray& path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Moves from to to unless something is there already.
bool moveWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // File systems without the flag: this store alone has the library open, so nothing else
    // puts a file there between the check and the move.
    struct stat info {};
    return ::lstat(to.constData(), &info) != 0 && errno == ENOENT && std::rename(from.constData(), to.constData()) == 0;
}

} // namespace

QString LibraryStore::recoveredNotice(int count)
{
    if (count == 1)
        return QStringLiteral("A sound file that no library entry named was moved to the \u201CRecovered\u201D folder "
                              "in the library folder.");
    return QStringLiteral("%1 sound files that no library entry named were moved to the \u201CRecovered\u201D folder "
                          "in the library folder.")
        .arg(count);
}

void LibraryStore::lockAndRecover(const std::optional<QSet<QString>>& named)
{
    // The lock is on the folder itself, so it adds no file of its own.
    lockFd_ = ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd_ < 0)
        return;
    // The lock goes with the process, however it ends: a store that gets it exclusively knows no
    // other store is importing into this folder or writing its index.
    const bool alone = ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
    if (alone && named && !openProblem_) {
        const QDir dir(folder_);
        QStringList orphans;
        QDirIterator entries(folder_, QDir::Files | QDir::Hidden | QDir::System);
        while (entries.hasNext()) {
            entries.next();
            const QString name = entries.fileName();
            const QByteArray path = QFile::encodeName(dir.filePath(name));
            if (isIndexTemporary(name)) {
                if (isRegularFile(path))
                    ::unlink(path.constData());
            } else if (isImportName(name) && !named->contains(name) && isRegularFile(path)) {
                orphans.append(name);
            }
        }
        if (!orphans.isEmpty() && (dir.exists(recoveredName) || dir.mkdir(recoveredName))) {
            const QDir recovered(dir.filePath(recoveredName));
            for (const QString& name : std::as_const(orphans)) {
                if (moveWithoutReplacing(QFile::encodeName(dir.filePath(name)), QFile::encodeName(recovered.filePath(name))))
                    ++recoveredCount_;
            }
        }
    }
    // Shared from here on, so the next store to open knows this one is using the library.
    while (::flock(lockFd_, LOCK_SH) != 0 && errno == EINTR) {
    }
}
