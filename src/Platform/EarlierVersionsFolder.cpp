#include "Platform/EarlierVersionsFolder.h"
#include "Platform/Text.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QString>

#include <cstring>
#include <dirent.h>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace EarlierVersionsFolder {

namespace {

// The folders earlier versions made: their private folder, the private folder inside the one that
// stood in for the runtime folder, and in either of those the Studio's folder, a download's folder
// and a share's folder.
enum class Kind { privateFolder, innerPrivateFolder, studio, download, share };

bool isPrivate(Kind kind)
{
    return kind == Kind::privateFolder || kind == Kind::innerPrivateFolder;
}

// A regular file an earlier version made in a folder of some kind: one it named, one named by
// others (one at most in its folder), or none.
enum class File { own, namedByOthers, none };

File fileIn(Kind in, const QString& name)
{
    static const QString uuid = Text::uuidPattern();
    static const QRegularExpression part(
        QRegularExpression::anchoredPattern(QStringLiteral("\\..+\\.vantorell-\\d{1,10}-[0-9a-z]+\\.part")));
    static const QRegularExpression privateFile(QRegularExpression::anchoredPattern(
        QStringLiteral("vantorell\\.lock|%1(\\.[A-Za-z0-9]{1,10})?|render-%1\\.wav").arg(uuid)));
    static const QRegularExpression render(QRegularExpression::anchoredPattern(QStringLiteral("render-%1\\.wav").arg(uuid)));
    static const QRegularExpression sound(QRegularExpression::anchoredPattern(QStringLiteral(".+\\.[A-Za-z0-9]{1,10}")));
    static const QRegularExpression mix(QRegularExpression::anchoredPattern(QStringLiteral(".+\\.(wav|m4a)")));
    const auto own = [&name](const QRegularExpression& pattern) {
        return pattern.match(name).hasMatch() ? File::own : File::none;
    };
    const auto others = [&name](const QRegularExpression& pattern) {
        return pattern.match(name).hasMatch() ? File::namedByOthers : File::none;
    };
    if (part.match(name).hasMatch())
        return File::own;
    switch (in) {
    case Kind::privateFolder:
    case Kind::innerPrivateFolder:
        return own(privateFile);
    case Kind::studio:
        return own(render);
    case Kind::download:
        return name == QLatin1String(".download") ? File::namedByOthers : others(sound);
    case Kind::share:
        return others(mix);
    }
    return File::none;
}

// The folder an earlier version made by that name in a folder of that kind, if any.
std::optional<Kind> folderIn(Kind in, const QString& name)
{
    static const QRegularExpression download(QRegularExpression::anchoredPattern(Text::uuidPattern()));
    static const QRegularExpression share(
        QRegularExpression::anchoredPattern(QStringLiteral("VantorellShare-%1").arg(Text::uuidPattern())));
    if (!isPrivate(in))
        return std::nullopt;
    if (name == QLatin1String("Studio"))
        return Kind::studio;
    if (download.match(name).hasMatch())
        return Kind::download;
    if (share.match(name).hasMatch())
        return Kind::share;
    if (in == Kind::privateFolder && name == QLatin1String("vantorell"))
        return Kind::innerPrivateFolder;
    return std::nullopt;
}

bool holdsOnly(int dir, Kind kind, bool& found)
{
    // Listed through a descriptor of its own: the caller's keeps its position.
    const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!stream) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    const auto closed = qScopeGuard([stream] { ::closedir(stream); });
    int namedByOthers = 0;
    while (const dirent* entry = ::readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        found = true;
        struct stat info {};
        if (::fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != ::geteuid())
            return false;
        const QString name = QFile::decodeName(entry->d_name);
        if (S_ISREG(info.st_mode)) {
            const File file = fileIn(kind, name);
            if (file == File::none || (file == File::namedByOthers && ++namedByOthers > 1))
                return false;
        } else if (S_ISDIR(info.st_mode)) {
            const std::optional<Kind> sub = folderIn(kind, name);
            const int fd = sub ? ::openat(dir, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            if (fd < 0)
                return false;
            bool ignored = false;
            const bool theirs = holdsOnly(fd, *sub, ignored);
            ::close(fd);
            if (!theirs)
                return false;
        } else if (!S_ISSOCK(info.st_mode) || !isPrivate(kind) || name != QLatin1String("vantorell-signin")) {
            return false;
        }
    }
    return true;
}

} // namespace

bool holdsOnlyWhatTheyMade(int dir, bool& found)
{
    found = false;
    return holdsOnly(dir, Kind::privateFolder, found);
}

} // namespace EarlierVersionsFolder
