#pragma once

#include "AI/HeardLabel.h"

#include <QList>
#include <QString>

// What was heard in a stretch of sound, in words.
struct SoundHeard {
    // The display name of the most likely label; empty when the classifier was not sure enough.
    QString name;
    // One sentence describing the sound.
    QString summary;
    // A short line with the confidence as a percentage, or one saying it was not recognised.
    QString headline;
    // The labels it was made from, unchanged and in order.
    QList<HeardLabel> labels;

    bool operator==(const SoundHeard&) const = default;
};
