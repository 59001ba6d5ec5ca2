#pragma once

#include "Audio/AudioAnalyzer.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// A suggested part of a sound.
struct CutCandidate {
    QUuid id;
    // Seconds; end never beyond the sound's duration.
    double start = 0;
    double end = 0;
    // Loudest sample peak inside the part in dBFS (-100 below 0.00001).
    float peakDb = 0;
    // Ranking value; higher is better.
    float score = 0;
    // The first candidate of a result.
    bool isBest = false;
    // Covers the whole sound without its quiet edges.
    bool isWhole = false;
    // A caption; the cutter leaves it empty.
    std::optional<QString> label;

    bool operator==(const CutCandidate&) const = default;
};

size_t qHash(const CutCandidate& candidate, size_t seed = 0);

// Proposes the best parts of a recording (short, loud, self-contained events) from its loudness
// envelope alone. Pure functions; any thread.
namespace SmartCutter {

// Up to maxCount parts, plus the whole sound without its quiet edges when there are at least two
// parts and none already covers 90 % of it; best first, the first marked best. Never empty:
// without usable material, one candidate covering 0 … duration, best and not whole. A maxCount
// below 1 counts as 1.
QList<CutCandidate> candidates(const AudioAnalysis& analysis, int maxCount);

// Sorted by score, highest first (stable), cut to maxCount (none when maxCount < 1), with isBest
// on the first entry only.
QList<CutCandidate> ranked(QList<CutCandidate> list, int maxCount);

} // namespace SmartCutter
