#pragma once

#include "AI/SoundHeard.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Turns classifier labels into words a person reads, by fixed rules. Pure; any thread.
namespace SoundNamer {

// Label identifier -> display name, for the labels whose spelled-out form reads badly.
const QHash<QString, QString>& friendly();
// Words left out of generated display names.
const QSet<QString>& filler();

// The display name of a label identifier: the friendly name when there is one, else its
// underscore-separated words without filler words (unless that leaves none), the first three,
// capitalised and joined with spaces. May be empty.
QString pretty(const QString& identifier);

// A headline with the confidence and a one-sentence summary of a stretch's labels (most confident
// first). The descriptors are accepted and do not change the result.
SoundHeard ruleBased(const QList<HeardLabel>& labels, const QStringList& descriptors, double duration);

} // namespace SoundNamer
