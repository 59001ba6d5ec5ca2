#include "Core/Delivery/DragStaging.h"

#include "Core/Common/FileNames.h"
#include "Platform/AppPaths.h"
#include "Platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QUuid>

namespace DragStaging {

namespace {

QString newFolder()
{
    return root() + u'/' + Text::uuidString(QUuid::createUuid());
}

QString fileName(const QString& named, const QString& ext)
{
    const QString base = FileNames::safe(named);
    return ext.isEmpty() ? base : base + u'.' + ext;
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

} // namespace

QString root()
{
    return AppPaths::dragFolder();
}

std::optional<QString> stage(const QString& copyOf, const QString& named)
{
    const QString ext = QFileInfo(copyOf).suffix();
    if (!ext.isEmpty() && !FileNames::isPlainExtension(ext))
        return std::nullopt;
    const QString folder = newFolder();
    const QString target = folder + u'/' + fileName(named, ext);
    if (!QDir().mkpath(folder))
        return std::nullopt;
    if (!QFile::copy(copyOf, target))
        return std::nullopt;
    return target;
}

std::optional<QString> reserve(const QString& named, const QString& ext)
{
    // The extension comes from callers that may pass outside text: a separator or ".." in it
    // would lead out of the staging folder.
    if (!ext.isEmpty() && !FileNames::isPlainExtension(ext))
        return std::nullopt;
    const QString folder = newFolder();
    if (!QDir().mkpath(folder))
        return std::nullopt;
    return folder + u'/' + fileName(named, ext);
}

void clean()
{
    QDir(root()).removeRecursively();
}

bool draggingFromApp(const QMimeData* drag)
{
    if (!drag || !drag->hasUrls())
        return false;
    const QString stagingRoot = folderPrefix(root());
    for (const QUrl& url : drag->urls()) {
        if (!url.isLocalFile())
            continue;
        if (folderPrefix(url.toLocalFile()).startsWith(stagingRoot))
            return true;
    }
    return false;
}

} // namespace DragStaging
