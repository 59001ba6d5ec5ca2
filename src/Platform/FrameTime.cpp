/*
 * Turns times into bounded frame numbers and scales part of a sound by its fades, working from
 * positions in the whole sound so that consecutive buffers join without a step.
 */
#include "Platform/FrameTime.h"

#include <algorithm>

namespace FrameTime {

qint64 within(double seconds, double rate, qint64 limit)
{
    const double frames = seconds * rate;
    if (!(frames > 0) || limit <= 0)
        return 0;
    return frames >= double(limit) ? limit : qint64(frames);
}

void applyFades(AudioBuffer& buffer, qint64 first, qint64 total, qint64 fadeIn, qint64 fadeOut)
{
    const qint64 n = buffer.frameLength();
    fadeIn = std::clamp<qint64>(fadeIn, 0, total);
    fadeOut = std::clamp<qint64>(fadeOut, 0, total);
    // The buffer's frames inside each fade.
    const qint64 inEnd = std::clamp<qint64>(fadeIn - first, 0, n);
    // With total 100, fadeOut 10, first 80 and n 20 this is 10: sample 10 is scaled by 9/10,
    // sample 19 by 0.
    const qint64 outBegin = std::clamp<qint64>(total - fadeOut - first, 0, n);
    for (int c = 0; c < buffer.channelCount(); ++c) {
        float* s = buffer.channel(c);
        for (qint64 i = 0; i < inEnd; ++i)
            s[i] *= float(double(first + i) / double(fadeIn));
        for (qint64 i = outBegin; i < n; ++i)
            s[i] *= float(double(total - 1 - (first + i)) / double(fadeOut));
    }
}

} // namespace FrameTime
