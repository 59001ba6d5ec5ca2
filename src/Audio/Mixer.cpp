#include "Audio/Mixer.h"

#include "Platform/FrameTime.h"
#include "Platform/LongWork.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Mixer {

namespace {

constexpr double mixRate = 48000;
constexpr int mixChannels = 2;
constexpr qint64 block = qint64(1) << 18;

// The piece's first frame in the mix, or -1 when it lies beyond any buffer (an endless or absurd
// offset).
qint64 startFrame(const Piece& piece)
{
    const qint64 frame = FrameTime::within(piece.offset, mixRate, FrameTime::unreachable);
    return frame < FrameTime::unreachable ? frame : -1;
}

} // namespace

std::optional<AudioBuffer> mix(const std::vector<Piece>& pieces)
{
    if (pieces.empty())
        return std::nullopt;
    qint64 total = 0;
    for (const Piece& piece : pieces) {
        const qint64 start = startFrame(piece);
        if (start < 0)
            return std::nullopt;
        total = std::max(total, start + piece.buffer.frameLength());
    }
    if (total < 1)
        return std::nullopt;

    std::optional<AudioBuffer> out;
    try {
        out.emplace(mixChannels, mixRate, total);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    out->setFrameLength(total);

    for (const Piece& piece : pieces) {
        const qint64 start = startFrame(piece);
        const qint64 n = piece.buffer.frameLength();
        const int sourceChannels = piece.buffer.channelCount();
        if (n == 0 || sourceChannels == 0)
            continue;
        // A block at a time, so that the program's end stops a long mix between two of them.
        for (qint64 at = 0; at < n; at += block) {
            LongWork::checkpoint();
            const qint64 end = std::min(n, at + block);
            for (int c = 0; c < mixChannels; ++c) {
                // A one-channel piece feeds both sides of the mix.
                const float* src = piece.buffer.channel(std::min(c, sourceChannels - 1));
                float* dst = out->channel(c) + start;
                const float gain = piece.gain;
                for (qint64 j = at; j < end; ++j)
                    dst[j] += gain * src[j];
            }
        }
    }

    const float peak = out->peak();
    if (peak > ceiling) {
        // In double, so the loudest sample lands on exactly 0.98f.
        const double scale = double(ceiling) / double(peak);
        for (int c = 0; c < mixChannels; ++c) {
            float* s = out->channel(c);
            for (qint64 i = 0; i < total; ++i)
                s[i] = static_cast<float>(double(s[i]) * scale);
        }
    }
    return out;
}

} // namespace Mixer
