#pragma once

#include <QString>
#include <QStringList>

// What is known about one sound when naming it.
struct SoundFacts {
    // The sound's current display name.
    QString name;
    // Display names of what the classifier heard in it, most likely first (at most three).
    QStringList heard;
    // Its existing tags.
    QStringList tags;
    // Its length in seconds.
    double duration = 0;
    // Its descriptor tags from the loudness analysis.
    QStringList traits;

    bool operator==(const SoundFacts&) const = default;
};
