#include "Platform/CacheFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace CacheFolder {

int prune(const QString& folder, qint64 maxBytes, const QString& keep)
{
    // A folder that is a link leads to files of someone else's: nothing there is the cache's.
    if (QFileInfo(folder).isSymLink())
        return 0;
    const QString kept = keep.isEmpty() ? QString() : QFileInfo(keep).absoluteFilePath();
    QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    qint64 total = 0;
    for (const QFileInfo& file : std::as_const(files))
        total += file.size();
    // Hidden files (downloads still being written) count but are never deleted here.
    files.removeIf([](const QFileInfo& file) { return file.fileName().startsWith(QLatin1Char('.')); });
    std::sort(files.begin(), files.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    int removed = 0;
    for (const QFileInfo& file : std::as_const(files)) {
        if (total <= maxBytes)
            break;
        if (file.absoluteFilePath() == kept)
            continue;
        if (QFile::remove(file.absoluteFilePath())) {
            total -= file.size();
            ++removed;
        }
    }
    return removed;
}

void touch(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

} // namespace CacheFolder
