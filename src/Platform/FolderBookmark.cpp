/*
 * Stores a folder as a small JSON record and later turns that record back into a checked path.
 * create() and resolve() are inverses, both giving cleaned absolute paths, and neither looks at
 * permissions: that is left to startAccessing(). No state is kept between calls.
 */
#include "Platform/FolderBookmark.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

QString FolderAccessError::sentence() const
{
    switch (kind_) {
    case Kind::fileNotFound:
        return QStringLiteral("The folder couldn’t be found.");
    case Kind::noPermission:
        return QStringLiteral("You don’t have permission to use the folder.");
    case Kind::unreadable:
        return QStringLiteral("The folder’s location couldn’t be read.");
    }
    return {};
}

namespace FolderBookmark {

std::optional<QByteArray> create(const QString& folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        return std::nullopt;
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    return QJsonDocument(QJsonObject{{QStringLiteral("path"), path}}).toJson(QJsonDocument::Compact);
}

QString resolve(const QByteArray& data)
{
    QJsonParseError parseError{};
    // On bad JSON this is a null document whose object() is empty, so the lookup below just yields
    // an undefined value and the test after it can cover both cases.
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    const QJsonValue path = doc.object().value(QStringLiteral("path"));
    if (parseError.error != QJsonParseError::NoError || !doc.isObject() || !path.isString()
        || !QDir::isAbsolutePath(path.toString()))
        throw FolderAccessError(FolderAccessError::Kind::unreadable);
    if (!QFileInfo(path.toString()).isDir())
        throw FolderAccessError(FolderAccessError::Kind::fileNotFound);
    return QDir::cleanPath(path.toString());
}

bool startAccessing(const QString& folder)
{
    const QFileInfo info(folder);
    // Execute permission on a folder is what lets its entries be opened; read alone gives only
    // their names.
    return info.isDir() && info.isReadable() && info.isWritable() && info.isExecutable();
}

void stopAccessing(const QString&)
{
    // Access is a check of the folder's permissions; there is nothing to give back.
}

} // namespace FolderBookmark
