#pragma once

#include "Platform/AudioBuffer.h"

#include <optional>
#include <vector>

// Sums rendered pieces of sound, each at its own place and level, into one buffer in the
// internal format, and keeps the sum from clipping.
namespace Mixer {

struct Piece {
    AudioBuffer buffer; // two channels at 48 kHz; both are read
    double offset = 0;  // seconds; a negative offset counts as 0
    float gain = 1;     // linear factor
};

// Level that the loudest sample of a mix is brought down to when the sum goes above it.
constexpr float ceiling = 0.98f;

// Nothing when the list is empty, when the mix would be shorter than one frame, or when its
// buffer cannot be made. A mix peaking above 0.98 is scaled so its loudest sample is 0.98;
// a quieter one is returned as it is.
std::optional<AudioBuffer> mix(const std::vector<Piece>& pieces);

} // namespace Mixer
