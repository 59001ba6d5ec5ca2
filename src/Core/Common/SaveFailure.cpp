/*
 * Builds the sentences shown when a save, an add or a share fails. The lead functions say what
 * failed, and withReason joins such a lead to a reason and sees to the closing mark; ofAction
 * picks the reason by the type of the exception.
 */
#include "Core/Common/SaveFailure.h"

#include "Platform/AudioFile.h"

#include <QDir>
#include <QFileInfo>

namespace SaveFailure {

QString withReason(const QString& failed, const QString& reason)
{
    const QString because = reason.trimmed();
    // Tested after the trim, so a reason of spaces alone counts as none, and back() below always
    // has a character to read.
    if (because.isEmpty())
        return failed + QLatin1Char('.');
    QString text = failed + QStringLiteral(": ") + because;
    const QChar last = because.back();
    if (last != QLatin1Char('.') && last != QLatin1Char('!') && last != QLatin1Char('?') && last != QChar(0x2026))
        text += QLatin1Char('.');
    return text;
}

QString sentence(const QString& fileName, const QString& folder, const QString& reason)
{
    // cleanPath drops a trailing slash, which would leave fileName() empty: "/home/Music/" gives
    // "Music".
    const QString folderName = QFileInfo(QDir::cleanPath(folder)).fileName();
    const QString failed = QStringLiteral("Couldn't save \u201C%1\u201D to \u201C%2\u201D").arg(fileName, folderName);
    return withReason(failed, reason);
}

QString ofAction(const QString& lead, std::exception_ptr error)
{
    // Rethrowing is what recovers the error's type; error must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const AudioFileError& e) {
        // The media layer gives the system's or the codec's words alone.
        return withReason(lead, e.sentence());
    } catch (const UserFacingError& e) {
        return e.sentence();
    } catch (const std::exception& e) {
        return withReason(lead, QString::fromUtf8(e.what()));
    } catch (...) {
    }
    // Reached only for a thrown value that none of the typed handlers took.
    return withReason(lead, QString());
}

QString addLead(const QString& name, const QString& unnamed)
{
    const QString what = name.isEmpty() ? unnamed : QStringLiteral("\u201C%1\u201D").arg(name);
    return QStringLiteral("Couldn't add %1 to your library").arg(what);
}

QString shareLead(const QString& fileName, const QString& folder)
{
    return QStringLiteral("Couldn't save \u201C%1\u201D for sharing in \u201C%2\u201D")
        .arg(fileName, QDir::cleanPath(folder));
}

} // namespace SaveFailure
