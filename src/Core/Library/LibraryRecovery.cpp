// LibraryStore: the library's lock, tidying up after runs that were killed, and the notice of an
// index that could not be read whole.
#include "Core/Library/LibraryStore.h"
#include "Platform/Text.h"

#include "Core/Common/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString recoveredName = QStringLiteral("Recovered");
// How an index kept aside is named: the index's name, this, and when it was kept.
const QString keptAsidePrefix = QStringLiteral("index.json.unreadable-");

// Adds the UUIDs written anywhere in text (in either case) to ids, in upper case.
void collectIds(const QByteArray& text, QSet<QByteArray>& ids)
{
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    // Each UUID is found from its first hyphen.
    for (qsizetype dash = text.indexOf('-'); dash >= 0; dash = text.indexOf('-', dash + 1)) {
        const qsizetype start = dash - 8;
        if (start < 0 || start + 36 > text.size())
            continue;
        bool uuid = true;
        for (qsizetype i = 0; i < 36 && uuid; ++i) {
            const char c = text.at(start + i);
            uuid = i == 8 || i == 13 || i == 18 || i == 23 ? c == '-' : isHex(c);
        }
        if (uuid)
            ids.insert(text.mid(start, 36).toUpper());
    }
}

// Adds the UUIDs written in file to ids, reading it in pieces of LibraryStore::keptAsidePiece
// bytes. In UTF-16 or UTF-32 (whatever the byte order, with a byte-order mark or without) each
// character of a UUID is its ASCII byte beside zero bytes: without them it reads as in UTF-8 or
// Windows-1252. False when the file could not be read.
bool collectIdsInPieces(QFile& file, QSet<QByteArray>& ids)
{
    // Each piece is searched with the end of the one before it, so that a UUID across their
    // boundary (at most 36 characters of 4 bytes) is whole in one of them.
    constexpr qsizetype overlap = 36 * 4 - 1;
    QByteArray before;
    for (;;) {
        const QByteArray piece = file.read(LibraryStore::keptAsidePiece);
        if (file.error() != QFileDevice::NoError)
            return false;
        if (piece.isEmpty())
            return true;
        const QByteArray text = before + piece;
        collectIds(text, ids);
        if (text.contains('\0')) {
            QByteArray narrow = text;
            narrow.removeIf([](char c) { return c == '\0'; });
            collectIds(narrow, ids);
        }
        before = text.right(overlap);
    }
}

// The UUIDs (upper case) written in the indexes kept aside among files in the folder open as
// library, in any of the encodings an index is read in: what they name is known by its UUID
// however little of them can be read. Nothing when one of them could not be read.
std::optional<QSet<QByteArray>> keptAsideIds(int library, const QStringList& files)
{
    QSet<QByteArray> ids;
    for (const QString& name : files) {
        if (!name.startsWith(keptAsidePrefix))
            continue;
        const int fd = ::openat(library, QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            return std::nullopt;
        }
        QFile file;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return std::nullopt;
        }
        // Not an index (a pipe, a device).
        if (!S_ISREG(info.st_mode))
            continue;
        if (!collectIdsInPieces(file, ids))
            return std::nullopt;
    }
    return ids;
}

// An audio file as an import names it: the record's upper-case UUID and the source's extension.
bool isImportName(const QString& name)
{
    // Most names of a large library are records' own: the cheap test first.
    if (name.size() < 36 || name.at(8) != QLatin1Char('-') || name.at(23) != QLatin1Char('-'))
        return false;
    static const QRegularExpression pattern(
        QStringLiteral("^%1(?:\\.([^.]*))?$").arg(Text::uuidPattern()));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() && (!match.hasCaptured(1) || FileNames::isPlainExtension(match.capturedView(1)));
}

bool isRegularFile(const QByteArray& path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The n-th name tried for an orphan in "Recovered": its own name first, then "<stem> <n>.<ext>".
QByteArray numberedName(const QString& name, int n)
{
    if (n < 2)
        return QFile::encodeName(name);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString rest = dot < 0 ? QString() : name.mid(dot);
    return QFile::encodeName(stem + QLatin1Char(' ') + QString::number(n) + rest);
}

// Moves name in the folder open as from into the folder open as into under its own name, or the
// first numbered one that is free; never replaces a file. Returns errno's value on failure, else 0.
int moveToFreeName(int from, int into, const QString& name)
{
    const QByteArray source = QFile::encodeName(name);
    for (int n = 1; n <= 1000; ++n) {
        const QByteArray target = numberedName(name, n);
        if (::renameat2(from, source.constData(), into, target.constData(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return errno;
        // File systems without the flag: this store alone has the library open, so nothing else
        // puts a file there between the check and the move.
        struct stat info {};
        if (::fstatat(into, target.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (errno != ENOENT)
            return errno;
        if (::renameat(from, source.constData(), into, target.constData()) == 0)
            return 0;
        return errno;
    }
    return EEXIST;
}

// Opens the library's "Recovered" folder, made when missing, without following a link. Returns
// the descriptor, or -1 with the reason it cannot be used.
int openRecovered(int library, QString& reason)
{
    const QByteArray name = QFile::encodeName(recoveredName);
    if (::mkdirat(library, name.constData(), 0777) != 0 && errno != EEXIST) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const int fd = ::openat(library, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    const int code = errno;
    struct stat info {};
    if (::fstatat(library, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        reason = QStringLiteral("it is a link, which Vantorell doesn\u2019t follow");
    else if (code == ENOTDIR)
        reason = QStringLiteral("a file of that name is in the way");
    else
        reason = QString::fromLocal8Bit(std::strerror(code));
    return -1;
}

} // namespace

namespace {

// What of padding was left out of the index written back: " without the zero bytes at its end",
// or nothing.
QString withoutPadding(const LibraryIndexFile::Padding& padding)
{
    const auto bytes = [](int count, bool stray) {
        return QString::fromLatin1(stray ? "stray" : "zero") + (count == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    };
    QString what;
    if (padding.before > 0 && padding.after > 0)
        what = QStringLiteral("the %1 around it").arg(bytes(2, padding.strayAfter));
    else if (padding.before > 0)
        what = QStringLiteral("the %1 at its start").arg(bytes(padding.before, false));
    else if (padding.after > 0)
        what = QStringLiteral("the %1 at its end").arg(bytes(padding.after, padding.strayAfter));
    return what.isEmpty() ? QString() : QStringLiteral(" without ") + what;
}

} // namespace

QString LibraryStore::damagedIndexNotice(const DamagedIndex& damage)
{
    const auto entries = [](int count) {
        return Text::counted(count, QStringLiteral("entry"), QStringLiteral("entries"));
    };
    const QString shown = QStringLiteral(" are shown as \u201C\uFFFD\u201D.");
    // Kept short enough that the whole notice, with the name of the original, fits in the two
    // lines the banner gives it at the window's smallest width.
    QString what;
    if (damage.leftOut == 0 && !damage.brokenOff) {
        // Read whole: what differs from the original is said, and nothing more. The bytes around
        // the text, which hold none, are said where the sentence has room for them.
        if (damage.unreadableCharacters && damage.guessed)
            what = QStringLiteral("Vantorell guessed your library's index was in %1; characters it couldn't read")
                       .arg(damage.encoding)
                + shown;
        else if (damage.unreadableCharacters)
            what = QStringLiteral("Some characters in your library's index%1 could not be read and")
                       .arg(damage.encoding.isEmpty() ? QString() : QStringLiteral(", saved in %1,").arg(damage.encoding))
                + shown;
        else if (damage.guessed)
            what = QStringLiteral("Vantorell guessed that your library's index was saved in %1 and saved it again in UTF-8.")
                       .arg(damage.encoding);
        else if (damage.encoding.isEmpty())
            what = QStringLiteral("Vantorell read your library's index and saved it again%1.").arg(withoutPadding(damage.padding));
        else if (damage.padding.any())
            what = QStringLiteral("Vantorell read your library's index in %1 and saved it in UTF-8%2.")
                       .arg(damage.encoding, withoutPadding(damage.padding));
        else
            what = QStringLiteral("Vantorell read your library's index, which was saved in %1, and saved it again in UTF-8.")
                       .arg(damage.encoding);
    } else {
        if (damage.read == 0)
            what = QStringLiteral("Vantorell couldn't read your library's index, so the library is empty.");
        else if (!damage.brokenOff)
            what = QStringLiteral("Vantorell couldn't read %1 of your library's index and left %2 out.")
                       .arg(entries(damage.leftOut), damage.leftOut == 1 ? QStringLiteral("it") : QStringLiteral("them"));
        else if (damage.leftOut == 0)
            what = QStringLiteral("Vantorell couldn't read your library's index past its first %1 and left out the rest.")
                       .arg(damage.read == 1 ? QStringLiteral("entry") : entries(damage.read));
        else
            what = QStringLiteral("Vantorell couldn't read %1 of your library's index, nor anything past its first %2, "
                                  "and left them out.")
                       .arg(entries(damage.leftOut), QString::number(damage.read + damage.leftOut));
        const bool unreadable = damage.read > 0 && damage.unreadableCharacters;
        if (damage.guessed && unreadable)
            what += QStringLiteral(" Its encoding was guessed, and characters it couldn't read") + shown;
        else if (damage.guessed)
            what += QStringLiteral(" Its encoding was guessed.");
        else if (unreadable)
            what += QStringLiteral(" Characters it couldn't read in the entries kept") + shown;
    }
    // Named as the other notices name the library's files: a whole path is too long for a notice.
    return what + QStringLiteral(" The original is kept as \u201C%1\u201D in the library folder.")
                      .arg(QFileInfo(damage.keptAs).fileName());
}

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

LibraryStore::Recovery LibraryStore::recover(const QString& folder, const QStringList& files, const QSet<QString>& named)
{
    const QDir dir(folder);
    QStringList orphans;
    for (const QString& name : files) {
        if (!named.contains(name) && isImportName(name) && isRegularFile(QFile::encodeName(dir.filePath(name))))
            orphans.append(name);
    }
    Recovery recovery;
    if (orphans.isEmpty())
        return recovery;
    const int library = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (library < 0) {
        recovery.notMoved = int(orphans.size());
        recovery.reason = QString::fromLocal8Bit(std::strerror(errno));
        return recovery;
    }
    // What an index kept aside names stays for the user to take back; when one cannot be read,
    // nothing is known to be an orphan.
    const std::optional<QSet<QByteArray>> keptIds = keptAsideIds(library, files);
    orphans.removeIf([&](const QString& name) { return !keptIds || keptIds->contains(name.left(36).toLatin1()); });
    if (orphans.isEmpty()) {
        ::close(library);
        return recovery;
    }
    const int recovered = openRecovered(library, recovery.reason);
    for (const QString& name : std::as_const(orphans)) {
        const int failure = recovered < 0 ? 0 : moveToFreeName(library, recovered, name);
        if (recovered >= 0 && failure == 0) {
            ++recovery.moved;
            continue;
        }
        ++recovery.notMoved;
        if (recovery.reason.isEmpty())
            recovery.reason = QString::fromLocal8Bit(std::strerror(failure));
    }
    if (recovered >= 0)
        ::close(recovered);
    ::close(library);
    return recovery;
}

QString LibraryStore::notRecoveredNotice(int count, const QString& reason)
{
    if (count == 1)
        return QStringLiteral("A sound file that no library entry named couldn\u2019t be moved to the \u201CRecovered\u201D "
                              "folder in the library folder: %1.")
            .arg(reason);
    return QStringLiteral("%1 sound files that no library entry named couldn\u2019t be moved to the \u201CRecovered\u201D "
                          "folder in the library folder: %2.")
        .arg(count)
        .arg(reason);
}
