#include "Platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace AppPaths {

namespace {

QString ensure(const QString& path, bool privateFolder = false)
{
    QDir().mkpath(path);
    if (privateFolder)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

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
    return cacheFolder(QStringLiteral("Drag"));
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
    const QString base = ensure(QDir::tempPath() + QStringLiteral("/vantorell-") + QString::number(getuid()), true);
    return sub.isEmpty() ? base : ensure(base + QLatin1Char('/') + sub, true);
}

} // namespace AppPaths
