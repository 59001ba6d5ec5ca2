/*
 * Puts the trimmed prompt into one of three fixed instructions, chosen by the two flags.
 */
#include "Core/Create/GeminiRequest.h"

namespace GeminiRequest {

QString text(const QString& prompt, bool soundEffect, bool fullSong)
{
    // Trimmed so that the full stop added after a sound effect's prompt directly follows its last
    // word.
    const QString p = prompt.trimmed();
    if (soundEffect)
        return QStringLiteral("Make a single short sound effect with no music, no melody and no voice: ") + p
               + QStringLiteral(". Clean and isolated, with silence before and after.");
    if (fullSong)
        return QStringLiteral("Make a full-length song, about two minutes: ") + p;
    return QStringLiteral("Make a 30-second music track: ") + p;
}

} // namespace GeminiRequest
