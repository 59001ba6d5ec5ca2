#include "Platform/AppPaths.h"
#include "Platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace AppPaths {

namespace {

QString ensure(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

QString systemMessage(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The one spelling under which a folder or file is noted and looked up: absolute, without "." or
// "..", and without a "/" doubled or at the end ("/x/tmp/", "/x/tmp//" and "/x//tmp" are "/x/tmp";
// "/" stays "/").
QString cleanPath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The path of name in the folder spelt as cleanPath() spells it: "/" and a name make "/name".
QByteArray pathIn(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// A folder where the private folder is expected that cannot be used: the reason is said.
[[noreturn]] void refuseOpening(const QString& path, const QByteArray& name, int code)
{
    struct stat link {};
    if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
        throw TempFolderError(path, QStringLiteral("it is a link to somewhere else"));
    if (code == ENOTDIR)
        throw TempFolderError(path, QStringLiteral("it isn't a folder"));
    throw TempFolderError(path, QStringLiteral("it couldn't be opened (%1)").arg(systemMessage(code)));
}

// Opens the folder at path without following a link and checks what it is: a folder of this
// user's that nobody else may put anything in. Throws TempFolderError; the caller closes what it
// returns.
int openUsersFolder(const QString& path, const QByteArray& name, struct stat& info)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        refuseOpening(path, name, errno);
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        throw TempFolderError(path, QStringLiteral("it couldn't be checked (%1)").arg(systemMessage(code)));
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        throw TempFolderError(path, QStringLiteral("it belongs to another user"));
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        throw TempFolderError(path, QStringLiteral("other users may put files in it"));
    }
    return fd;
}

// The file that a private folder the program made holds from the moment it is made until it is
// removed: what tells it from a folder of the same name that someone else made.
const char* const markName = ".vantorell-folder";
const char markText[] = "Vantorell made this folder for its temporary files. It removes them itself.\n";

// Whether the folder open as dir holds the mark.
bool isMarked(int dir)
{
    struct stat info {};
    return ::fstatat(dir, markName, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// Puts the mark in the folder open as dir; one there already counts. System calls only: the end
// forced by a signal puts it back where its folder could not be removed after all.
bool mark(int dir)
{
    const int fd = ::openat(dir, markName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST && isMarked(dir);
    const ssize_t written = ::write(fd, markText, sizeof markText - 1);
    ::close(fd);
    return written == ssize_t(sizeof markText - 1);
}

// Whether the folder open as dir holds nothing but the mark. System calls only, on a buffer of its
// own (see mark()); the listing moves the descriptor's position.
bool onlyMarkLeft(int dir)
{
    alignas(8) char buffer[2048];
    for (;;) {
        const long read = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (read == 0)
            return true;
        if (read < 0)
            return false;
        for (long offset = 0; offset < read;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && std::strcmp(name, markName) != 0)
                return false;
            offset += entry->d_reclen;
        }
    }
}

// Whether what is at the name, looked at without following a link, is plainly not a folder of this
// user's that nobody else may put anything in: a link, not a folder, another user's, or open to
// others' files. Anyone could have put such a thing in a shared temporary folder: nothing of it is
// used, and the program may keep to a folder of its own beside it.
bool plainlyOthers(const QByteArray& name)
{
    struct stat info {};
    return ::lstat(name.constData(), &info) == 0
        && (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0);
}

// Makes the private folder at path (mode 0700, marked) unless something is there, then opens it
// without following a link and checks it (see openUsersFolder). A folder that was there is the
// program's only where it holds the mark. Earlier versions made the folder without one, and what
// they left in it is nothing a user's folder could not hold as well (a lock file only some of them
// made, files named by a UUID as recorders name theirs): an unmarked folder is never taken for
// theirs. Only a folder the program made is made private again where others could open it. Any
// other folder is someone else's, and left exactly as it is: false; so is anything at path that is
// plainly not this user's alone (see plainlyOthers). Throws TempFolderError where path cannot be
// made or looked at otherwise.
bool claimPrivateFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // An unmarked folder may be one another copy has just made and not marked yet, or is removing
    // (where something came in meanwhile, that copy puts the mark back): it is looked at again for
    // a moment before it counts as someone else's.
    for (int look = 0;; ++look) {
        const bool made = ::mkdir(name.constData(), 0700) == 0;
        if (made)
            ::chmod(name.constData(), 0700); // whatever the umask took away
        else if (errno != EEXIST)
            throw TempFolderError(path, QStringLiteral("it couldn't be made (%1)").arg(systemMessage(errno)));
        struct stat info {};
        int fd = -1;
        try {
            fd = openUsersFolder(path, name, info);
        } catch (const TempFolderError&) {
            if (!made && plainlyOthers(name))
                return false;
            throw;
        }
        const auto closed = qScopeGuard([fd] { ::close(fd); });
        if (made) {
            if (!mark(fd)) {
                const int code = errno;
                ::rmdir(name.constData());
                throw TempFolderError(path, QStringLiteral("it couldn't be made (%1)").arg(systemMessage(code)));
            }
        } else if (isMarked(fd)) {
            // Changed through the descriptor: the folder checked is the one made private.
            if ((info.st_mode & 07777) != 0700 && (::fchmod(fd, 0700) != 0 || ::fstat(fd, &info) != 0))
                throw TempFolderError(path, QStringLiteral("it couldn't be made private (%1)").arg(systemMessage(errno)));
        } else if ((info.st_mode & 07777) == 0700 && look < 50) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        } else {
            return false;
        }
        if ((info.st_mode & 07777) != 0700)
            throw TempFolderError(path, QStringLiteral("other users may open it"));
        return true;
    }
}

// Makes the named subfolder at path of a private folder of the program's (mode 0700) unless it is
// there, then checks it as openUsersFolder does. One that was there is used as it is: nobody else
// can enter the private folder it lies in. Throws TempFolderError.
void requireSubfolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) == 0)
        ::chmod(name.constData(), 0700); // whatever the umask took away
    else if (errno != EEXIST)
        throw TempFolderError(path, QStringLiteral("it couldn't be made (%1)").arg(systemMessage(errno)));
    struct stat info {};
    ::close(openUsersFolder(path, name, info));
}

// How many names the private folder may take: its own, then "-2" to "-9" after it.
constexpr int privateFolderNames = 9;

// The file in each private temporary folder that every running copy holds a shared lock on for
// as long as it runs: a copy that can take it alone knows no other copy uses the folder.
const char* const lockName = "vantorell.lock";

QString notRegularLock()
{
    return QStringLiteral("its lock \u201C%1\u201D isn't a regular file").arg(QLatin1String(lockName));
}

// Whether the file open as fd still has a name: the last copy out unlinks the lock file before it
// removes the folder.
bool stillLinked(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_nlink > 0;
}

// Besides the shared whole-file lock (which earlier versions take, and look for), every running
// copy holds a shared record lock on the lock file's first byte through its own open description
// for as long as it runs. Another copy's is seen at any moment without letting go of this run's
// own: a test for a write lock over the file passes over this description's locks and reports any
// other's. Unlike a whole-file lock, nothing is given up or taken over to ask.
bool holdRecord(int fd)
{
    struct flock record {};
    record.l_type = F_RDLCK;
    record.l_whence = SEEK_SET;
    record.l_start = 0;
    record.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &record) == 0;
}

// Whether no other copy holds the lock file open as fd now (see holdRecord), and it is still the
// one at its name; false where that cannot be told. One system call and a stat: asked before
// every removal of a sweep.
bool noOtherHolder(int fd)
{
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0; // to the end, and beyond
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK && stillLinked(fd);
}

// Takes a shared lock on the lock file of the private folder at path, which claimPrivateFolder
// has just checked, and returns its descriptor (-1 when no lock could be had); alone tells whether
// no other copy held it then. A copy ending at this moment may hold the lock alone while it removes
// the folder: the lock is waited for, and where the lock file went meanwhile the folder is made
// again and locked anew. Throws TempFolderError where the folder made again cannot be used, and
// where the lock's name is taken by anything but a regular file. The record lock (holdRecord) is
// taken first: a copy sweeping the folder sees this one from then on, before this one has made
// anything there; where it cannot be had, this run counts as never alone in the folder.
int lockFolder(const QString& path, bool& alone)
{
    alone = false;
    const QByteArray lockPath = QFile::encodeName(path) + '/' + lockName;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt > 0 && !claimPrivateFolder(path))
            throw TempFolderError(path, QStringLiteral("another folder of that name took its place"));
        // Never waited for: a named pipe (or a device) planted under the name would hold the
        // open until someone wrote to it, and a link would lead elsewhere.
        const int fd = ::open(lockPath.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            if (errno == ELOOP || errno == EISDIR)
                throw TempFolderError(path, notRegularLock());
            return -1;
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
            ::close(fd);
            throw TempFolderError(path, notRegularLock());
        }
        const bool recorded = holdRecord(fd);
        // Taken alone first where it can be, then shared (which lets go of nothing in between).
        alone = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && recorded;
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
        }
        if (locked == 0 && stillLinked(fd))
            return fd;
        ::close(fd);
        if (locked != 0)
            return -1;
    }
    return -1;
}

// A private temporary folder this run has used: the descriptor that holds this run's shared lock
// on it for the whole run (-1 where none could be had), and this run's own folders in it (those
// its own mkdir made, and the named subfolders it used), in the order first used.
struct UsedFolder {
    QString path;
    int lock = -1;
    std::vector<QByteArray> made;
    // No other copy held it when this run took its lock (earlier versions, which take no record
    // lock, are seen only then).
    bool alone = false;
    // The folder it lies in and its name, as the system takes them.
    QByteArray parent;
    QByteArray name;
};

// Every change (a folder made, a folder noted) is made holding the mutex, so that an end forced by
// a signal, which holds it from its clean-up on, finds all that this run made, and nothing made
// after it.
struct UsedFolders {
    std::timed_mutex mutex;
    std::vector<UsedFolder> folders;
    // The files this run writes for itself (ownFile), as the system takes their paths.
    std::vector<QByteArray> files;
    // The paths where this run found a folder someone else made in place of its private folder.
    std::vector<QString> othersFolders;
};

std::atomic<UsedFolders*> usedIfAny = nullptr;

// Made with the first use of a private folder, which also arranges the clean-up at exit. Never
// destroyed: the clean-up may run after the program's static objects are gone.
UsedFolders& usedFolders()
{
    static UsedFolders* const used = [] {
        auto* folders = new UsedFolders;
        std::atexit(removeFoldersLeftEmpty);
        usedIfAny = folders;
        return folders;
    }();
    return *used;
}

// Whether this run holds the folder, and no other copy holds it now nor held it when this run took
// it. The caller holds the mutex.
bool heldAloneNow(const UsedFolder& folder)
{
    return folder.lock >= 0 && folder.alone && noOtherHolder(folder.lock);
}

// Holds the private folder at path (just checked) as one this run uses, noted as cleanPath()
// spells it. The caller holds the mutex.
void noteUse(UsedFolders& used, const QString& given)
{
    const QString path = cleanPath(given);
    const auto known = std::find_if(used.folders.begin(), used.folders.end(),
        [&](const UsedFolder& folder) { return folder.path == path; });
    if (known == used.folders.end()) {
        const QFileInfo info(path);
        UsedFolder folder{path, -1, {}, false, QFile::encodeName(info.absolutePath()), QFile::encodeName(info.fileName())};
        folder.lock = lockFolder(path, folder.alone);
        used.folders.push_back(std::move(folder));
        return;
    }
    if (known->lock >= 0 && stillLinked(known->lock))
        return;
    // The folder went while this run went on (removed by hand, or by a copy that was alone in it
    // for a moment): what this run made went with it, and the folder is held afresh.
    if (known->lock >= 0)
        ::close(known->lock);
    known->lock = -1;
    known->made.clear();
    known->lock = lockFolder(path, known->alone);
}

// Records the folder at path as one of this run's own, where it lies directly in a private folder
// this run uses. The caller holds the mutex.
void noteOwn(UsedFolders& used, const QString& path)
{
    const QFileInfo info(cleanPath(path));
    const QString parent = info.absolutePath();
    const QByteArray name = QFile::encodeName(info.fileName());
    for (UsedFolder& folder : used.folders) {
        if (folder.path == parent) {
            if (std::find(folder.made.begin(), folder.made.end(), name) == folder.made.end())
                folder.made.push_back(name);
            return;
        }
    }
}

// Empties the folder open as dir and closes it; entries are judged by lstat, so links are removed
// as links and only real subfolders are entered.
bool emptyFolder(int dir)
{
    DIR* stream = ::fdopendir(dir);
    if (!stream) {
        ::close(dir);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(stream)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat info {};
        if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !emptyFolder(sub) || ::unlinkat(dir, name, AT_REMOVEDIR) != 0)
                ok = false;
        } else if (::unlinkat(dir, name, 0) != 0) {
            ok = false;
        }
    }
    ::closedir(stream);
    return ok;
}

// This run's own files go, then what it made in the folders and left empty, with each folder no
// other copy holds where nothing is left in it (see removeFoldersLeftEmpty). System calls only, on
// names encoded beforehand: the end forced by a signal runs this while the rest of the process may
// be anywhere. Each folder's lock is let go; a second call does nothing.
void removeLeftEmpty(std::vector<UsedFolder>& folders, const std::vector<QByteArray>& files)
{
    for (const QByteArray& file : files)
        ::unlink(file.constData()); // a link is removed as a link
    // The latest first: a folder used later may lie inside one used earlier.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        if (folder->lock < 0)
            continue; // whether another copy uses it cannot be told
        // Alone in it: no other copy can take the lock, and so make anything in it, until the
        // lock file is gone and the descriptor closed. One that has taken its record lock and
        // waits for the whole-file lock is left its folder.
        if (::flock(folder->lock, LOCK_EX | LOCK_NB) == 0 && noOtherHolder(folder->lock)) {
            const int parent = ::open(folder->parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int dir = parent < 0 ? -1
                                       : ::openat(parent, folder->name.constData(),
                                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (dir >= 0) {
                // Refused while anything is left in them, and for a link.
                for (auto made = folder->made.rbegin(); made != folder->made.rend(); ++made)
                    ::unlinkat(dir, made->constData(), AT_REMOVEDIR);
                ::unlinkat(dir, lockName, 0);
                // The mark goes last, and only with the folder: a folder left unmarked would be
                // taken for someone else's by the next run. Where something came in meanwhile
                // after all, the mark is put back.
                if (onlyMarkLeft(dir)) {
                    ::unlinkat(dir, markName, 0);
                    if (::unlinkat(parent, folder->name.constData(), AT_REMOVEDIR) != 0)
                        mark(dir);
                }
                ::close(dir);
            }
            if (parent >= 0)
                ::close(parent);
        }
        ::close(std::exchange(folder->lock, -1));
    }
}

} // namespace

QString runtimeFolder()
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime))
        return {};
    const QString path = QDir::cleanPath(runtime);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    const bool read = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!read || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0700)
        return {};
    return path;
}

TempFolderError::TempFolderError(QString path, QString reason)
    : path_(std::move(path))
    , reason_(std::move(reason))
{
}

QString TempFolderError::sentence() const
{
    return QStringLiteral("Vantorell won\u2019t use the temporary folder \u201C%1\u201D because %2.").arg(path_, reason_);
}

QString applicationSupport()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString libraryFolder()
{
    return applicationSupport() + QStringLiteral("/Vantorell/Library");
}

QString cacheFolder(const QString& name)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return ensure(base + QStringLiteral("/Vantorell/") + name);
}

QString dragFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Vantorell/Drag");
}

QString draggedFolder()
{
    return applicationSupport() + QStringLiteral("/Vantorell/Dragged");
}

QString previewsFolder()
{
    return cacheFolder(QStringLiteral("Previews"));
}

QString desktopFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return QDir::homePath();
}

QString tempFolder(const QString& sub)
{
    const QString runtime = runtimeFolder();
    const QString base = !runtime.isEmpty()
        ? runtime + QStringLiteral("/vantorell")
        : QDir::tempPath() + QStringLiteral("/vantorell-") + QString::number(::getuid());
    UsedFolders& used = usedFolders();
    const std::lock_guard lock(used.mutex);
    // Where someone else's folder has the name (or a link, a file, another user's folder), the
    // program keeps to one of its own beside it: the first of "<name>-2", "<name>-3", ... that is
    // the program's or can be made, the same one for every copy.
    QString own;
    for (int number = 1; number <= privateFolderNames && own.isEmpty(); ++number) {
        const QString path = number == 1 ? base : base + QLatin1Char('-') + QString::number(number);
        if (std::find(used.othersFolders.begin(), used.othersFolders.end(), path) != used.othersFolders.end())
            continue;
        if (claimPrivateFolder(path))
            own = path;
        else
            used.othersFolders.push_back(path);
    }
    if (own.isEmpty())
        throw TempFolderError(base, QStringLiteral("something Vantorell didn\u2019t make is at that name, "
                                                   "and at each name it could use instead"));
    noteUse(used, own);
    if (sub.isEmpty())
        return own;
    // Every copy of the program uses a named subfolder by that name: it is as much this run's as
    // any other copy's, and goes with the last of them.
    const QString folder = own + QLatin1Char('/') + sub;
    requireSubfolder(folder);
    noteOwn(used, folder);
    return folder;
}

bool makeOwnFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    UsedFolders& used = usedFolders();
    const std::lock_guard lock(used.mutex);
    if (::mkdir(name.constData(), 0700) != 0)
        return false;
    noteOwn(used, path);
    return ::chmod(name.constData(), 0700) == 0; // whatever the umask took away
}

QString ownFile(const QString& folder, const QString& name)
{
    const QString path = cleanPath(folder + QLatin1Char('/') + name);
    QByteArray encoded = QFile::encodeName(path);
    UsedFolders& used = usedFolders();
    const std::lock_guard lock(used.mutex);
    used.files.push_back(std::move(encoded));
    return path;
}

void removeOwnFile(const QString& path)
{
    if (path.isEmpty())
        return;
    const QByteArray encoded = QFile::encodeName(cleanPath(path));
    UsedFolders& used = usedFolders();
    const std::lock_guard lock(used.mutex);
    // Removed before it is forgotten: an end forced meanwhile removes it all the same.
    ::unlink(encoded.constData());
    std::erase(used.files, encoded);
}

int removeFilesLeft(const QString& folder, const QRegularExpression& pattern)
{
    const QString path = cleanPath(folder);
    const QString parent = QFileInfo(path).absolutePath();
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    UsedFolders& used = usedFolders();
    // The private folder itself, or one of its subfolders this run made or uses, held alone (see
    // heldAloneNow). Asked again before each removal, so that a copy that started since (or during
    // the listing) is seen before anything more goes: nothing it makes there can be among the
    // names listed before it held the folder, and everything it makes comes after that. The mutex
    // is held only for that, so that the end of the run never waits for a long sweep, and a run
    // that let go of its folders (it ends) sweeps no more.
    const auto heldAlone = [&] {
        const auto held = std::find_if(used.folders.begin(), used.folders.end(), [&](const UsedFolder& known) {
            return known.path == path
                || (known.path == parent && std::find(known.made.begin(), known.made.end(), name) != known.made.end());
        });
        return held != used.folders.end() && heldAloneNow(*held);
    };
    {
        const std::lock_guard lock(used.mutex);
        if (!heldAlone())
            return 0;
    }
    const QByteArray encoded = QFile::encodeName(path);
    const int dir = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return 0;
    DIR* stream = ::fdopendir(dir);
    if (!stream) {
        ::close(dir);
        return 0;
    }
    std::vector<QByteArray> matching;
    while (const dirent* entry = ::readdir(stream)) {
        const QString entryName = QFile::decodeName(entry->d_name);
        const QRegularExpressionMatch match = pattern.match(entryName);
        if (match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == entryName.size())
            matching.emplace_back(entry->d_name);
    }
    int removed = 0;
    for (const QByteArray& entry : matching) {
        // This run's own files are noted before they are made: one listed is known here.
        const std::lock_guard lock(used.mutex);
        if (!heldAlone())
            break;
        if (std::find(used.files.begin(), used.files.end(), pathIn(encoded, entry)) != used.files.end())
            continue;
        struct stat info {};
        if (::fstatat(dir, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
            && ::unlinkat(dir, entry.constData(), 0) == 0)
            ++removed;
    }
    ::closedir(stream);
    return removed;
}

bool madeThisRun(const QString& path)
{
    const QFileInfo info(cleanPath(path));
    const QString parent = info.absolutePath();
    const QByteArray name = QFile::encodeName(info.fileName());
    UsedFolders& used = usedFolders();
    const std::lock_guard lock(used.mutex);
    return std::any_of(used.folders.begin(), used.folders.end(), [&](const UsedFolder& known) {
        return known.path == parent && std::find(known.made.begin(), known.made.end(), name) != known.made.end();
    });
}

bool sharedWithAnotherCopy(const QString& folder)
{
    const QString path = cleanPath(folder);
    UsedFolders& used = usedFolders();
    const std::lock_guard lock(used.mutex);
    for (const UsedFolder& known : used.folders) {
        if (known.path == path)
            return !heldAloneNow(known);
    }
    return true;
}

void removeFoldersLeftEmpty()
{
    std::vector<UsedFolder> folders;
    std::vector<QByteArray> files;
    {
        UsedFolders& used = usedFolders();
        const std::lock_guard lock(used.mutex);
        folders.swap(used.folders);
        files.swap(used.files);
        used.othersFolders.clear();
    }
    removeLeftEmpty(folders, files);
}

void removeFoldersLeftEmptyAndStop()
{
    UsedFolders* const used = usedIfAny.load();
    if (!used)
        return;
    // Held only while a folder is made, checked or noted: a holder stuck for longer is stuck in the
    // system, and what this run made then stays.
    if (!used->mutex.try_lock_for(std::chrono::seconds(1)))
        return;
    removeLeftEmpty(used->folders, used->files);
    // Kept: no folder is made or noted until the process ends.
}

bool removeFolder(const QString& path)
{
    const QFileInfo info(path);
    const QByteArray parentName = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    const int parent = ::open(parentName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    const int dir = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool removed = dir >= 0 && emptyFolder(dir) && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
    ::close(parent);
    return removed;
}

bool removeEntryAt(int folder, const QString& name)
{
    const QByteArray entry = QFile::encodeName(name);
    if (entry.isEmpty() || entry == "." || entry == ".." || entry.contains('/'))
        return false;
    struct stat info {};
    if (::fstatat(folder, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(folder, entry.constData(), 0) == 0 || errno == ENOENT;
    const int dir = ::openat(folder, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return dir >= 0 && emptyFolder(dir) && ::unlinkat(folder, entry.constData(), AT_REMOVEDIR) == 0;
}

} // namespace AppPaths
