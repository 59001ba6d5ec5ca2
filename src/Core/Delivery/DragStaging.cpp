#include "Core/Delivery/DragStaging.h"

#include "Core/Common/FileNames.h"
#include "Platform/AppPaths.h"
#include "Platform/AudioFile.h"
#include "Platform/WholeIo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMimeData>
#include <QScopeGuard>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <utility>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace DragStaging {

namespace {

// The length of a handed folder's name: 128 bits of the digest, in hexadecimal.
constexpr int digestLength = 32;

// The beginning of a record's name; the rest is a digest of the recorded file's name, so that the
// record's name has a fixed length whatever the file's (a name near the file system's limit of
// 255 bytes leaves no room for more).
constexpr char recordPrefix[] = ".vantorell-handed-";

// A record is a few hundred bytes; anything much larger at its name is not one.
constexpr qint64 recordLimit = 4096;

QString systemMessage(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// False, with error set to the system's reason for code, and errno to code.
bool failed(QString* error, int code)
{
    if (error)
        *error = systemMessage(code);
    errno = code;
    return false;
}

// The path with symbolic links resolved where it exists, ending in a separator, so that a
// prefix test cannot match a sibling whose name merely starts with the same letters.
QString folderPrefix(const QString& path)
{
    const QFileInfo info(path);
    QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(info.absoluteFilePath());
    return canonical.endsWith(u'/') ? canonical : canonical + u'/';
}

QString timeText(const struct timespec& time)
{
    return QString::number(qint64(time.tv_sec)) + u'.' + QString::number(qint64(time.tv_nsec));
}

// What a file is as the system keeps it, as text (the numbers may not fit a double). The change
// time is the system's own: a write that keeps the size and sets the modification time back, a
// change of mode or a new link to the file all move it on.
QJsonObject identityOf(const struct stat& info)
{
    return QJsonObject{
        {QStringLiteral("device"), QString::number(quint64(info.st_dev))},
        {QStringLiteral("inode"), QString::number(quint64(info.st_ino))},
        {QStringLiteral("size"), QString::number(qint64(info.st_size))},
        {QStringLiteral("modified"), timeText(info.st_mtim)},
        {QStringLiteral("changed"), timeText(info.st_ctim)},
    };
}

// The n-th name a handed file of base and ext may have: "<base>.<ext>", then "<base> 2.<ext>", ….
QString candidate(const QString& base, const QString& ext, int n)
{
    const QString numbered = n < 2 ? base : base + u' ' + QString::number(n);
    return ext.isEmpty() ? numbered : numbered + u'.' + ext;
}

QByteArray recordName(const QString& fileName)
{
    return QByteArray(recordPrefix)
        + QCryptographicHash::hash(fileName.toUtf8(), QCryptographicHash::Sha256).toHex().left(digestLength);
}

// How many folder names one content may have: its digest, then "<digest>-2" to "<digest>-9"
// beside what the program cannot use at the names before.
constexpr int folderNames = 9;

// A folder opened without following a link at its last name; -1 with errno set otherwise.
int openFolder(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether what info describes is the user's own and no one else can write it: owned by the
// effective user, with neither the group's nor others' write bit. Anything else may hold what
// another user put there.
bool ownAndClosed(const struct stat& info)
{
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The name of the n-th folder of the content whose digest is hex: "<hex>", then "<hex>-2", ….
QByteArray folderName(const QByteArray& hex, int n)
{
    return n < 2 ? hex : hex + '-' + QByteArray::number(n);
}

// Every name in the folder open as dir; nothing, with errno set, when it cannot be listed.
std::optional<std::set<QByteArray>> namesIn(int dir)
{
    const int listed = ::dup(dir);
    if (listed < 0)
        return std::nullopt;
    DIR* stream = ::fdopendir(listed);
    if (!stream) {
        const int code = errno;
        ::close(listed);
        errno = code;
        return std::nullopt;
    }
    const auto closed = qScopeGuard([stream] { ::closedir(stream); });
    ::rewinddir(stream);
    std::set<QByteArray> names;
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        names.emplace(entry->d_name);
        errno = 0;
    }
    if (errno != 0)
        return std::nullopt;
    return names;
}

// The text of the regular file name in the folder open as dir, when it is small and the user's
// own: never through a link, never waiting on a pipe.
std::optional<QByteArray> smallFileAt(int dir, const char* name)
{
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !ownAndClosed(info) || info.st_size > recordLimit)
        return std::nullopt;
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    if (WholeIo::readUpTo(fd, bytes.data(), bytes.size()) != bytes.size())
        return std::nullopt;
    return bytes;
}

// What a record says its file is a copy of: the identity it was handed for, as the JSON object it
// is (the source's identity, the part, its effects), else as its text.
QJsonValue copyOf(const QByteArray& identity)
{
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(identity, &parsed);
    if (parsed.error == QJsonParseError::NoError && document.isObject())
        return document.object();
    return QString::fromUtf8(identity);
}

// The record of what the program wrote as the file name: the file's name and identity, and what
// it is a copy of. A record an earlier version wrote names no copied identity: it matches no
// drag, and a fresh copy goes beside its file.
QJsonObject recordOf(const QString& name, const struct stat& info, const QByteArray& identity)
{
    QJsonObject record = identityOf(info);
    record.insert(QStringLiteral("file"), name);
    record.insert(QStringLiteral("copyOf"), copyOf(identity));
    return record;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the disk makes no files without a name: another way is taken.
bool noUnnamedFiles(int code)
{
    return code == EOPNOTSUPP || code == EISDIR || code == EINVAL;
}

// Links the file open as fd at name in the folder open as dir, never replacing anything (EEXIST):
// the file linked is the one the descriptor holds, whatever names lead where meanwhile.
bool linkDescriptor(int fd, int dir, const char* name)
{
    const QByteArray own = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, own.constData(), dir, name, AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    // Without /proc: the system's own call for it, which it grants only to some.
    return ::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0;
}

// Writes the record of the file name in the folder open as dir (at folder), whose identity is now
// info, as a copy of identity: whole under no name or a temporary one, then linked or moved to its
// name without replacing anything. The system's code, or 0.
int recordIn(int dir, const QString& folder, const QString& name, const struct stat& info, const QByteArray& identity)
{
    const QByteArray text = QJsonDocument(recordOf(name, info, identity)).toJson(QJsonDocument::Compact);
    const QByteArray to = recordName(name);
    // No one else may write it, whatever the umask lets the group do: a record others could
    // write is not trusted.
    const int unnamed = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (unnamed >= 0) {
        const auto closed = qScopeGuard([unnamed] { ::close(unnamed); });
        if (const int code = WholeIo::writeAll(unnamed, text.constData(), text.size()))
            return code;
        return linkDescriptor(unnamed, dir, to.constData()) ? 0 : errno;
    }
    if (!noUnnamedFiles(errno))
        return errno;
    // The folder is the user's own, that no one else may write: a temporary name there is safe.
    const AudioFile::HeldTemporaryName temporary(folder, QStringLiteral("handed"));
    const QByteArray from = QFile::encodeName(QFileInfo(temporary.path()).fileName());
    const int fd = ::openat(dir, from.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    const auto removed = qScopeGuard([dir, &from] { ::unlinkat(dir, from.constData(), 0); });
    const int writeCode = WholeIo::writeAll(fd, text.constData(), text.size());
    const int closeCode = ::close(fd) == 0 ? 0 : errno;
    if (writeCode != 0 || closeCode != 0)
        return writeCode != 0 ? writeCode : closeCode;
    if (::renameat2(dir, from.constData(), dir, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // File systems without the flag: a hard link also refuses an existing name.
    return ::linkat(dir, from.constData(), dir, to.constData(), 0) == 0 ? 0 : errno;
}

// Whether name in the folder open as dir is a regular file of the user's own that its record, of
// the user's own too, says the program wrote there as it is now, as a copy of identity.
bool stillAsWritten(int dir, const QString& name, const QByteArray& identity)
{
    const std::optional<QByteArray> text = smallFileAt(dir, recordName(name).constData());
    if (!text)
        return false;
    struct stat info {};
    if (::fstatat(dir, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
        || !ownAndClosed(info))
        return false;
    QJsonParseError parsed{};
    const QJsonDocument record = QJsonDocument::fromJson(*text, &parsed);
    return parsed.error == QJsonParseError::NoError && record.isObject()
        && record.object() == recordOf(name, info, identity);
}

// The number n for which name is candidate(base, ext, n), or 0.
int numberOf(const QString& name, const QString& base, const QString& ext)
{
    const QString end = ext.isEmpty() ? QString() : u'.' + ext;
    if (name == base + end)
        return 1;
    if (!name.startsWith(base + u' ') || !name.endsWith(end))
        return 0;
    const QString digits = name.mid(base.size() + 1, name.size() - base.size() - 1 - end.size());
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok && n >= 2 && candidate(base, ext, n) == name ? n : 0;
}

} // namespace

QString root()
{
    return AppPaths::draggedFolder();
}

QString earlierRoot()
{
    return AppPaths::dragFolder();
}

QJsonObject sourceIdentity(const QString& file)
{
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        throw AudioFileError(AudioFileError::Kind::readFailed, systemMessage(errno));
    return identityOf(info);
}

std::optional<Place> place(const QByteArray& identity, const QString& named, const QString& ext, QString* error)
{
    // The extension comes from callers that may pass outside text: a separator or ".." in it
    // would lead out of the folder.
    if (!ext.isEmpty() && !FileNames::isPlainExtension(ext)) {
        failed(error, EINVAL);
        return std::nullopt;
    }
    const QByteArray hex = QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(digestLength);
    const QString base = FileNames::safe(named);
    const QString top = root();
    const int handed = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handed < 0) {
        const int code = errno;
        if (code == ENOENT)
            return Place{top + u'/' + QString::fromLatin1(hex) + u'/' + candidate(base, ext, 1), false};
        if (error)
            *error = rootProblem(code);
        errno = code;
        return std::nullopt;
    }
    const auto closedTop = qScopeGuard([handed] { ::close(handed); });
    for (int n = 1; n <= folderNames; ++n) {
        const QByteArray name = folderName(hex, n);
        const QString folder = top + u'/' + QString::fromLatin1(name);
        const int dir = ::openat(handed, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (dir < 0) {
            if (errno == ENOENT)
                return Place{folder + u'/' + candidate(base, ext, 1), false};
            // A link (followed by no look-up here), a file, a pipe or a folder the user cannot
            // open: left as it is, and the next name beside it tried.
            if (errno == ELOOP || errno == ENOTDIR || errno == EACCES || errno == EPERM)
                continue;
            failed(error, errno);
            return std::nullopt;
        }
        const auto closed = qScopeGuard([dir] { ::close(dir); });
        struct stat info {};
        if (::fstat(dir, &info) != 0) {
            failed(error, errno);
            return std::nullopt;
        }
        // A folder another user made or can write may hold what they put there.
        if (!ownAndClosed(info))
            continue;
        const std::optional<std::set<QByteArray>> names = namesIn(dir);
        if (!names) {
            failed(error, errno);
            return std::nullopt;
        }
        // The lowest-numbered file of the name that is still as written; a user who removed some
        // of the files may have left any number.
        int ready = 0;
        for (const QByteArray& entry : *names) {
            const QString file = QFile::decodeName(entry);
            const int k = numberOf(file, base, ext);
            if (k > 0 && (ready == 0 || k < ready) && names->count(recordName(file)) != 0
                && stillAsWritten(dir, file, identity))
                ready = k;
        }
        if (ready > 0)
            return Place{folder + u'/' + candidate(base, ext, ready), true};
        // A name is free where neither a file of any kind nor a record is there: a record without
        // its file is left by a file the user removed, and a file of the name written later would
        // be taken for it.
        for (int k = 1;; ++k) {
            const QString file = candidate(base, ext, k);
            if (names->count(QFile::encodeName(file)) == 0 && names->count(recordName(file)) == 0)
                return Place{folder + u'/' + file, false};
        }
    }
    if (error)
        *error = QStringLiteral("what is at \u201C%1\u201D and at each name beside it, up to \u201C%2\u201D, is not a "
                                "folder of yours that only you can change (a link, a file, or another user\u2019s "
                                "folder, say). Move those away and drag again.")
                     .arg(top + u'/' + QString::fromLatin1(hex), QString::fromLatin1(folderName(hex, folderNames)));
    return std::nullopt;
}

QString rootProblem(int code)
{
    const QString top = root();
    const QByteArray path = QFile::encodeName(top);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return systemMessage(code);
    if (S_ISLNK(info.st_mode)) {
        const QString target = QFile::symLinkTarget(top);
        if (::stat(path.constData(), &info) != 0) {
            if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
                return systemMessage(code);
            return QStringLiteral("what is at \u201C%1\u201D is a link to \u201C%2\u201D, which is not there. Put "
                                  "that folder back, or remove the link, and drag again.")
                .arg(top, target);
        }
        if (!S_ISDIR(info.st_mode))
            return QStringLiteral("what is at \u201C%1\u201D is a link to \u201C%2\u201D, which is not a folder. "
                                  "Move the link away and drag again.")
                .arg(top, target);
    } else if (!S_ISDIR(info.st_mode)) {
        return QStringLiteral("what is at \u201C%1\u201D is %2, not a folder. Move it away and drag again.")
            .arg(top, S_ISREG(info.st_mode) ? QStringLiteral("a file") : QStringLiteral("something else"));
    }
    if (::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM))
        return QStringLiteral("you cannot add files to the folder \u201C%1\u201D. Allow yourself to change it, or "
                              "move it away, and drag again.")
            .arg(top);
    return systemMessage(code);
}

bool makeRoot(QString* error)
{
    const QString top = root();
    const QByteArray path = QFile::encodeName(top);
    if (::mkdir(path.constData(), 0755) == 0)
        return true;
    int code = errno;
    if (code == ENOENT) {
        QDir().mkpath(QFileInfo(top).path());
        if (::mkdir(path.constData(), 0755) == 0)
            return true;
        code = errno;
    }
    // What is there already is used as the user left it (a link to a folder on another disk, say).
    if (code == EEXIST && QFileInfo(top).isDir())
        return true;
    code = code == EEXIST ? ENOTDIR : code;
    if (error)
        *error = rootProblem(code);
    errno = code;
    return false;
}

namespace {

// The folder of the free place, made where it is missing, open: the user's own, that no one else
// may write, checked without following a link. -1 with errno EEXIST where something else is at
// its name, else -1 with error set to the reason.
int ownFolderOf(const Place& free, QString* error)
{
    const QString folder = QFileInfo(free.path).path();
    if (!makeRoot(error))
        return -1;
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0755) != 0 && errno != EEXIST) {
        const int code = errno;
        if (error)
            *error = rootProblem(code);
        errno = code;
        return -1;
    }
    const int dir = openFolder(folder);
    if (dir < 0) {
        const int code = errno;
        if (code == ELOOP || code == ENOTDIR || code == EACCES || code == EPERM) {
            errno = EEXIST;
            return -1;
        }
        failed(error, code);
        return -1;
    }
    struct stat info {};
    if (::fstat(dir, &info) != 0) {
        const int code = errno;
        ::close(dir);
        failed(error, code);
        return -1;
    }
    if (!ownAndClosed(info)) {
        ::close(dir);
        errno = EEXIST;
        return -1;
    }
    return dir;
}

// Moves the copy into the folder open as dir at name, never replacing anything (errno EEXIST),
// checked through its descriptor, whose identity is written: true where name leads to exactly
// that file now. Else false with error set (errno EEXIST where the name is taken).
bool moveIn(const Copy& copy, const struct stat& written, int dir, const QByteArray& name, QString* error)
{
    bool linked = linkDescriptor(copy.fd(), dir, name.constData());
    bool renamed = false;
    if (!linked && errno != EEXIST && !copy.temporaryName().isEmpty()
        && (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK)) {
        // A disk without hard links: the temporary name is moved, and what came in is checked
        // through the descriptor before it counts (below).
        renamed = ::renameat2(AT_FDCWD, QFile::encodeName(copy.temporaryName()).constData(), dir, name.constData(),
                              RENAME_NOREPLACE)
            == 0;
    }
    if (!linked && !renamed)
        return errno == EEXIST ? false : failed(error, errno);
    struct stat there {};
    if (::fstatat(dir, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(there, written))
        return true;
    // Another file took the temporary name before it was moved: it goes back as it was.
    if (renamed)
        ::renameat2(dir, name.constData(), AT_FDCWD, QFile::encodeName(copy.temporaryName()).constData(),
                    RENAME_NOREPLACE);
    if (error)
        *error = QStringLiteral("another file took the place of the copy before it was handed. Drag again.");
    errno = ESTALE;
    return false;
}

} // namespace

bool makeFolderOf(const Place& free, QString* error)
{
    const int dir = ownFolderOf(free, error);
    if (dir < 0)
        return false;
    ::close(dir);
    return true;
}

bool recordWritten(const QString& path, const QByteArray& identity, QString* error)
{
    const QFileInfo file(path);
    const QString name = file.fileName();
    const int dir = openFolder(file.absolutePath());
    if (dir < 0)
        return failed(error, errno);
    const auto closed = qScopeGuard([dir] { ::close(dir); });
    struct stat info {};
    if (::fstatat(dir, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return failed(error, errno);
    if (!S_ISREG(info.st_mode))
        return failed(error, EINVAL);
    const int code = recordIn(dir, file.absolutePath(), name, info, identity);
    return code == 0 || failed(error, code);
}

Copy::~Copy()
{
    if (fd_ >= 0 && !named_.isEmpty()) {
        // The temporary name goes only while it still leads to this file.
        const QByteArray path = QFile::encodeName(named_);
        struct stat mine {};
        struct stat there {};
        if (::fstat(fd_, &mine) == 0 && ::lstat(path.constData(), &there) == 0 && sameFile(mine, there))
            ::unlink(path.constData());
    }
    if (fd_ >= 0)
        ::close(fd_);
    if (!named_.isEmpty())
        AudioFile::releaseTemporaryName(named_);
}

bool Copy::open(QString* error)
{
    const QString top = root();
    const int dir = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        const int code = errno;
        if (error)
            *error = rootProblem(code);
        errno = code;
        return false;
    }
    const auto closed = qScopeGuard([dir] { ::close(dir); });
    // Readable too: a reader of the descriptor's own name in /proc opens it again to link it.
    fd_ = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd_ >= 0)
        return true;
    int code = errno;
    if (noUnnamedFiles(code)) {
        named_ = AudioFile::holdTemporaryName(top, QStringLiteral("copy"));
        fd_ = ::openat(dir, QFile::encodeName(QFileInfo(named_).fileName()).constData(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ >= 0)
            return true;
        code = errno;
        AudioFile::releaseTemporaryName(std::exchange(named_, QString()));
    }
    if (error)
        *error = rootProblem(code);
    errno = code;
    return false;
}

std::optional<QString> handIn(Copy& copy, Place where, const QByteArray& identity, const QString& named,
                              const QString& ext, QString* error)
{
    struct stat written {};
    if (copy.fd() < 0 || ::fstat(copy.fd(), &written) != 0) {
        failed(error, copy.fd() < 0 ? EBADF : errno);
        return std::nullopt;
    }
    // Only a regular file of the user's own that no one else may write is handed (it was made so).
    if (!S_ISREG(written.st_mode) || !ownAndClosed(written)) {
        failed(error, EPERM);
        return std::nullopt;
    }
    // On the disk before it shows at a handed name.
    if (::fsync(copy.fd()) != 0) {
        failed(error, errno);
        return std::nullopt;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (where.ready)
            return where.path;
        const int dir = ownFolderOf(where, error);
        if (dir >= 0) {
            const auto closed = qScopeGuard([dir] { ::close(dir); });
            const QString name = QFileInfo(where.path).fileName();
            const QByteArray entry = QFile::encodeName(name);
            if (moveIn(copy, written, dir, entry, error)) {
                struct stat now {};
                // Its change time moved with the new link: recorded as it is now.
                int code = ::fstat(copy.fd(), &now) == 0 ? 0 : errno;
                if (code == 0)
                    code = recordIn(dir, QFileInfo(where.path).path(), name, now, identity);
                if (code == 0)
                    return where.path;
                // Handed only with its record: without one it would never be handed again, and
                // would stand in the way of the next drag's copy.
                struct stat there {};
                if (::fstatat(dir, entry.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(there, now))
                    ::unlinkat(dir, entry.constData(), 0);
                failed(error, code);
                return std::nullopt;
            }
        }
        if (errno != EEXIST)
            return std::nullopt;
        const auto again = place(identity, named, ext, error);
        if (!again)
            return std::nullopt;
        where = *again;
    }
    if (error)
        *error = QStringLiteral("No free file name is left.");
    return std::nullopt;
}

bool draggingFromApp(const QMimeData* drag)
{
    if (!drag || !drag->hasUrls())
        return false;
    const QString roots[] = {folderPrefix(root()), folderPrefix(earlierRoot())};
    for (const QUrl& url : drag->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString file = folderPrefix(url.toLocalFile());
        for (const QString& handed : roots)
            if (file.startsWith(handed))
                return true;
    }
    return false;
}

} // namespace DragStaging
