#include "Views/WebEngine/WebProfileFolder.h"

#include "Platform/AppPaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemMessage(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

const QStringList& WebProfileFolder::storageFolders()
{
    static const QStringList folders{
        QStringLiteral("Local Storage"), QStringLiteral("Session Storage"), QStringLiteral("IndexedDB"),
        QStringLiteral("Service Worker"), QStringLiteral("databases"),      QStringLiteral("File System"),
        QStringLiteral("blob_storage"),   QStringLiteral("WebStorage"),     QStringLiteral("Cache"),
    };
    return folders;
}

QString WebProfileFolder::markerName()
{
    return QStringLiteral(".clear-site-storage");
}

WebProfileFolder::WebProfileFolder(const QString& path)
    : path_(path)
{
    QDir().mkpath(path_);
    const QByteArray name = QFile::encodeName(path_);
    fd_ = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        const int code = errno;
        struct stat link {};
        const QString reason = ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode)
            ? QStringLiteral("it is a link to somewhere else")
            : QStringLiteral("it couldn\u2019t be opened (%1)").arg(systemMessage(code));
        problem_ = QStringLiteral("Vantorell won\u2019t clear the web profile folder \u201C%1\u201D because %2.")
                       .arg(path_, reason);
        return;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || info.st_uid != ::geteuid()) {
        problem_ = QStringLiteral("Vantorell won\u2019t clear the web profile folder \u201C%1\u201D because it "
                                  "belongs to another user.")
                       .arg(path_);
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // The lock goes with the process, however it ends. Only a start that gets it exclusively knows
    // that no other copy has the profile open; it clears, then shares the lock like every copy.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
        clearIfAsked();
    while (::flock(fd_, LOCK_SH) != 0 && errno == EINTR) {
    }
}

WebProfileFolder::~WebProfileFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool WebProfileFolder::requestClearing()
{
    if (fd_ < 0)
        return false;
    // Never through a link: whatever stands at the name is taken as a request at the next start.
    const int marker = ::openat(fd_, QFile::encodeName(markerName()).constData(),
                                O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (marker < 0)
        return false;
    ::close(marker);
    return true;
}

void WebProfileFolder::clearIfAsked()
{
    const QByteArray marker = QFile::encodeName(markerName());
    struct stat info {};
    if (::fstatat(fd_, marker.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const QString where = QStringLiteral("\u201C%1\u201D").arg(QDir(path_).filePath(markerName()));
    if (!S_ISREG(info.st_mode)) {
        // Not the file a sign-out leaves, yet a request all the same: taken once, and replaced by
        // the plain file, so that a clearing cut short is tried again. One that cannot be removed
        // is refused, or every start would clear.
        if (!AppPaths::removeEntryAt(fd_, markerName())) {
            problem_ = QStringLiteral("Vantorell didn\u2019t clear the web storage because %1 isn\u2019t a file and "
                                      "couldn\u2019t be removed.")
                           .arg(where);
            return;
        }
        requestClearing();
    }
    QStringList left;
    for (const QString& folder : storageFolders()) {
        if (!AppPaths::removeEntryAt(fd_, folder))
            left << folder;
    }
    if (!left.isEmpty()) {
        problem_ = QStringLiteral("Vantorell couldn\u2019t clear all of the web storage (%1 stayed); it tries again "
                                  "at the next start.")
                       .arg(left.join(QStringLiteral(", ")));
        return;
    }
    if (::unlinkat(fd_, marker.constData(), 0) != 0 && errno != ENOENT)
        problem_ = QStringLiteral("Vantorell couldn\u2019t remove %1, so the next start clears the web storage again.")
                       .arg(where);
}
