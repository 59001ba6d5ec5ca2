#pragma once

#include "Platform/AudioBuffer.h"

#include <QString>

#include <functional>

namespace AudioExporter {

// Frames first .. first+count-1 of a sound file (fewer at its end) converted to `target`, handed
// in order to `consume` on the calling thread a block at a time; returns the count of converted
// frames. The file is opened afresh and read from `first` on, so every call for the same range
// gives the same samples. Decoding and conversion each run on a thread of their own, a few blocks
// ahead of the caller, so the three overlap where there is more than one core; memory stays at a
// few blocks whatever the range's length. `consume` may take the block's storage (swap or move it)
// and leave any other buffer in its place. The decoder's and the converter's exceptions come back
// here (the first that failed); when `consume` throws, both threads stop before it leaves.
qint64 convertRange(const QString& source, qint64 first, qint64 count, const AudioFormat& target,
                    const std::function<void(AudioBuffer&)>& consume);

} // namespace AudioExporter
