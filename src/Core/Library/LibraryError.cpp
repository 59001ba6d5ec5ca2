/*
 * Builds the sentence from a fixed opening and the system's reason, adding a restart warning for
 * readOnly and openFailed.
 */
#include "Core/Library/LibraryError.h"

namespace {

// The system's message as the end of a sentence.
QString asClause(const QString& reason)
{
    QString text = reason.trimmed();
    // Trimmed first, so a reason of only spaces counts as empty.
    if (text.isEmpty())
        text = QStringLiteral("the file system refused the write");
    // "Disk full" gains a full stop; "Disk full." stays as it is.
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

// The leading space follows asClause()'s full stop.
const QString untilStartedAgain = QStringLiteral(" Nothing in it can be changed until Vantorell is started again.");

} // namespace

QString LibraryError::sentence() const
{
    switch (kind_) {
    case Kind::saveFailed:
        return QStringLiteral("Vantorell couldn't save your library: ") + asClause(reason_);
    case Kind::readOnly:
        return QStringLiteral("Vantorell couldn't read your library: ") + asClause(reason_) + untilStartedAgain;
    case Kind::openFailed:
        return QStringLiteral("Vantorell couldn't open your library: ") + asClause(reason_) + untilStartedAgain;
    }
    return asClause(reason_);
}
