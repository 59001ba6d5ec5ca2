#pragma once

#include "Platform/AudioBuffer.h"

// Times in seconds as frame numbers, and the linear fades every path applies, in one place.
namespace FrameTime {

// A frame number that no buffer reaches: 2^53, the last integer a double holds exactly.
constexpr qint64 unreachable = 9007199254740992;

// Seconds at a rate as whole frames (truncated) within 0 .. limit: 0 for a negative time or NaN,
// the limit for anything at or past it, an endless time included. The product is compared while
// still a double, so no time, however absurd, overflows a frame number.
qint64 within(double seconds, double rate, qint64 limit);

// Linear fades on part of a sound of `total` frames whose frames first .. first+frameLength-1 the
// buffer holds: the first `fadeIn` frames of the sound rise from 0 (frame i at i/fadeIn) and the
// last `fadeOut` fall to 0 (the i-th from the end at i/fadeOut), so the sound starts and ends on
// exactly 0. A whole sound is first = 0, total = its frame length. In place.
void applyFades(AudioBuffer& buffer, qint64 first, qint64 total, qint64 fadeIn, qint64 fadeOut);

} // namespace FrameTime
