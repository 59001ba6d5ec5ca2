#include "Core/Common/SaveFailure.h"

#include <QDir>
#include <QFileInfo>

QString SaveFailure::sentence(const QString& fileName, const QString& folder, const QString& reason)
{
    const QString because = reason.trimmed();
    const QString folderName = QFileInfo(QDir::cleanPath(folder)).fileName();
    QString text = QStringLiteral("Couldn't save \u201C%1\u201D to \u201C%2\u201D").arg(fileName, folderName);
    if (because.isEmpty())
        return text + QLatin1Char('.');
    text += QStringLiteral(": ") + because;
    const QChar last = because.back();
    if (last != QLatin1Char('.') && last != QLatin1Char('!') && last != QLatin1Char('?') && last != QChar(0x2026))
        text += QLatin1Char('.');
    return text;
}
