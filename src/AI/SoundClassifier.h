#pragma once

#include "AI/HeardLabel.h"
#include "Platform/SoundClassifierEngine.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>

// Tells what can be heard in a stretch of an audio file. Stateless: every call opens the file,
// runs its own analysis and forgets everything when it returns. Calls block for the whole
// analysis, so callers run them in background tasks; several may run at once.
namespace SoundClassifier {

// The ten labels that mean a voice or music is heard.
const QSet<QString>& voiceAndMusic();

// At most `top` labels heard between start and end (seconds) of the file, most confident first:
// each label once, with the best confidence any one-second window gave it, without "silence" and
// without labels at 0.05 or less. A stretch shorter than a second is completed with silence; an
// empty stretch gives an empty list. Throws AudioFileError when the file cannot be opened or read.
QList<HeardLabel> classify(const QString& path, double start, double end, int top);
// The same with a given engine.
QList<HeardLabel> classify(const QString& path, double start, double end, int top,
                           std::shared_ptr<SoundClassifierEngine> engine);

} // namespace SoundClassifier
