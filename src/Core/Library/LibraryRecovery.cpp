// LibraryStore: the library's lock, and tidying up after runs that were killed.
#include "Core/Library/LibraryStore.h"

#include "Core/Common/FileNames.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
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
    return name.size() == 17 && name.startsWith(QLatin1String("index.json.")) && pattern.match(name).hasMatch();
}

// An audio file as an import names it: the record's upper-case UUID and the source's extension.
bool isImportName(const QString& name)
{
    // Most names of a large library are records' own: the cheap test first.
    if (name.size() < 36 || name.at(8) != QLatin1Char('-') || name.at(23) != QLatin1Char('-'))
        return false;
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

LibraryStore::FolderLock::~FolderLock()
{
    if (fd >= 0)
        ::close(fd);
}

bool LibraryStore::FolderLock::take(const QString& folder)
{
    // The lock is on the folder itself, so it adds no file of its own.
    fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The lock goes with the process, however it ends: a store that gets it exclusively knows no
    // other store is importing into this folder or writing its index.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    share();
    return false;
}

void LibraryStore::FolderLock::share()
{
    if (fd < 0)
        return;
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
}

std::optional<QStringList> LibraryStore::listFiles(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    bool whole = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            whole = errno == 0;
            break;
        }
        if (entry->d_type == DT_DIR)
            continue;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // A link to a folder counts as a folder; a broken link is listed.
            struct stat info {};
            if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode))
                continue;
        }
        names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    if (!whole)
        return std::nullopt;
    return names;
}

int LibraryStore::recover(const QString& folder, const QStringList& files, const QSet<QString>& named)
{
    const QDir dir(folder);
    QStringList orphans;
    for (const QString& name : files) {
        if (isIndexTemporary(name)) {
            const QByteArray path = QFile::encodeName(dir.filePath(name));
            if (isRegularFile(path))
                ::unlink(path.constData());
        } else if (!named.contains(name) && isImportName(name) && isRegularFile(QFile::encodeName(dir.filePath(name)))) {
            orphans.append(name);
        }
    }
    int moved = 0;
    if (!orphans.isEmpty() && (dir.exists(recoveredName) || dir.mkdir(recoveredName))) {
        const QDir recovered(dir.filePath(recoveredName));
        for (const QString& name : std::as_const(orphans)) {
            if (moveWithoutReplacing(QFile::encodeName(dir.filePath(name)), QFile::encodeName(recovered.filePath(name))))
                ++moved;
        }
    }
    return moved;
}
