/*
 * Writes the application's menu entry and icon into the user's data folder and supplies both as
 * values. installForUser() drives it: it builds the wanted bytes, and writeIfChanged() compares
 * them with what is on disk and writes the file only when they differ. The icon comes from the
 * program's own resources, the Exec line from the path of the running program.
 */
#include "Views/DesktopEntry.h"

#include "Platform/AtomicFile.h"
#include "Platform/DesktopFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString dataHome() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeIfChanged(const QString& path, const QByteArray& bytes)
{
    // The exists() test matters for empty content: readAll() also gives an empty array for a file
    // it cannot open, so without the test a missing file would compare equal to it.
    if (QFileInfo::exists(path) && readAll(path) == bytes)
        return true;
    // Whole or not at all: a short write on a full disk is a failure, never a cut entry.
    QDir().mkpath(QFileInfo(path).path());
    return AtomicFile::write(path, bytes);
}

} // namespace

QIcon DesktopEntry::icon()
{
    static const QIcon cached(QStringLiteral(":/app/vantorell.svg"));
    return cached;
}

QString DesktopEntry::execValue(const QString& executable)
{
    return DesktopFile::execArgument(executable);
}

QString DesktopEntry::text(const QString& executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Vantorell\n"
                          "GenericName=Sound Effects Library\n"
                          "Comment=Find, make, cut and deliver sound effects for your videos\n"
                          "Exec=%1\n"
                          "Icon=vantorell\n"
                          "Terminal=false\n"
                          "Categories=AudioVideo;Audio;\n"
                          "StartupWMClass=vantorell\n")
        .arg(execValue(executable));
}

QString DesktopEntry::entryPath() { return dataHome() + QStringLiteral("/applications/vantorell.desktop"); }
QString DesktopEntry::iconPath() { return dataHome() + QStringLiteral("/icons/hicolor/scalable/apps/vantorell.svg"); }

bool DesktopEntry::installForUser()
{
    // Both writes run before their results are joined, so a failed icon does not keep the entry
    // from being written.
    const bool iconOk = writeIfChanged(iconPath(), readAll(QStringLiteral(":/app/vantorell.svg")));
    const bool entryOk = writeIfChanged(entryPath(), text(QCoreApplication::applicationFilePath()).toUtf8());
    return iconOk && entryOk;
}
