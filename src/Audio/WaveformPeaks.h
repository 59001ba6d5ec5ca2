#pragma once

#include <QList>
#include <QString>

// The picture of a whole sound file for a waveform view.
namespace WaveformPeaks {

// Splits the file into `bins` equal parts and gives the loudest sample of each, scaled so the
// loudest part is 1 (all 0 for silence). Never fails: an unreadable or empty file, or fewer than
// one bin, gives an empty list; a read error part-way keeps the parts measured so far.
// Synchronous; run it in the background.
QList<float> compute(const QString& path, int bins);

} // namespace WaveformPeaks
