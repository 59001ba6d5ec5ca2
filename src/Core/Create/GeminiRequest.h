#pragma once

#include <QString>

// The request text sent to a generator for what the user asked in the Create screen.
namespace GeminiRequest {

// A sound effect when soundEffect (whatever fullSong says), else a full song when fullSong,
// else a 30-second music track; prompt is trimmed first.
QString text(const QString& prompt, bool soundEffect, bool fullSong);

} // namespace GeminiRequest
