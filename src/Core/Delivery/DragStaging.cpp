#include "Core/Delivery/DragStaging.h"

#include "Core/Common/FileNames.h"
#include "Platform/AppPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace DragStaging {

namespace {

// The length of a handed folder's name: 128 bits of the digest, in hexadecimal.
constexpr int digestLength = 32;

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
    return AppPaths::draggedFolder();
}

QString earlierRoot()
{
    return AppPaths::dragFolder();
}

std::optional<QString> handedPath(const QByteArray& identity, const QString& named, const QString& ext)
{
    // The extension comes from callers that may pass outside text: a separator or ".." in it
    // would lead out of the folder.
    if (!ext.isEmpty() && !FileNames::isPlainExtension(ext))
        return std::nullopt;
    const QString folder =
        QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(digestLength));
    const QString base = FileNames::safe(named);
    return root() + u'/' + folder + u'/' + (ext.isEmpty() ? base : base + u'.' + ext);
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
