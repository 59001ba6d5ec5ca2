#include "Platform/TimePitch.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace TimePitch {

namespace {

constexpr size_t blockFrames = 8192;
// Retrieval attempts that yield nothing before the stretcher counts as stuck.
constexpr int maxIdleRetrievals = 201;
// The stretcher gives nothing for inputs of a few hundred frames or less: shorter inputs are
// padded with silence to this length and their output cut to the stretched length.
constexpr qint64 minimumInputFrames = 2048;

qint64 stretch(const float* const* input, int channels, qint64 frames, double sampleRate,
               double rate, double cents, float* const* output, qint64 outputCapacity,
               const std::function<void(qint64)>& progress);

} // namespace

double clampRate(double rate)
{
    if (!(rate >= minimumRate))
        return minimumRate;
    return std::min(rate, maximumRate);
}

qint64 outputLength(qint64 inputFrames, double rate)
{
    if (inputFrames <= 0)
        return 0;
    return static_cast<qint64>(std::llround(static_cast<double>(inputFrames) / clampRate(rate)));
}

qint64 process(const float* const* input, int channels, qint64 frames, double sampleRate,
               double rate, double cents, float* const* output, qint64 outputCapacity,
               const std::function<void(qint64)>& progress)
{
    if (channels <= 0 || frames <= 0 || outputCapacity <= 0)
        return 0;
    rate = clampRate(rate);
    if (frames >= minimumInputFrames)
        return stretch(input, channels, frames, sampleRate, rate, cents, output, outputCapacity, progress);
    std::vector<std::vector<float>> padded(static_cast<size_t>(channels),
                                           std::vector<float>(static_cast<size_t>(minimumInputFrames), 0.0f));
    std::vector<const float*> in(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        std::copy(input[c], input[c] + frames, padded[size_t(c)].begin());
        in[size_t(c)] = padded[size_t(c)].data();
    }
    return stretch(in.data(), channels, minimumInputFrames, sampleRate, rate, cents, output,
                   std::min(outputCapacity, outputLength(frames, rate)), progress);
}

namespace {

qint64 stretch(const float* const* input, int channels, qint64 frames, double sampleRate,
               double rate, double cents, float* const* output, qint64 outputCapacity,
               const std::function<void(qint64)>& progress)
{
    using RB = RubberBand::RubberBandStretcher;
    const RB::Options options = RB::OptionProcessOffline | RB::OptionEngineFiner
        | RB::OptionThreadingNever | RB::OptionChannelsTogether;
    RB stretcher(static_cast<size_t>(sampleRate), static_cast<size_t>(channels), options,
                 1.0 / rate, std::pow(2.0, cents / 1200.0));
    stretcher.setExpectedInputDuration(static_cast<size_t>(frames));
    stretcher.setMaxProcessSize(blockFrames);

    std::vector<const float*> in(static_cast<size_t>(channels));
    auto feed = [&](qint64 at, qint64 n, bool study) {
        for (int c = 0; c < channels; ++c)
            in[size_t(c)] = input[c] + at;
        const bool final = at + n >= frames;
        if (study)
            stretcher.study(in.data(), static_cast<size_t>(n), final);
        else
            stretcher.process(in.data(), static_cast<size_t>(n), final);
    };
    for (qint64 at = 0; at < frames; at += qint64(blockFrames))
        feed(at, std::min<qint64>(qint64(blockFrames), frames - at), true);

    std::vector<float*> out(static_cast<size_t>(channels));
    std::vector<std::vector<float>> spill; // output past the capacity is read and dropped
    qint64 written = 0;
    qint64 retrieved = 0;
    auto drain = [&]() -> int {
        int avail = stretcher.available();
        while (avail > 0) {
            const qint64 room = outputCapacity - written;
            size_t n = static_cast<size_t>(avail);
            if (room > 0) {
                n = std::min<size_t>(n, static_cast<size_t>(room));
                for (int c = 0; c < channels; ++c)
                    out[size_t(c)] = output[c] + written;
            } else {
                n = std::min<size_t>(n, blockFrames);
                spill.resize(size_t(channels), std::vector<float>(blockFrames));
                for (int c = 0; c < channels; ++c)
                    out[size_t(c)] = spill[size_t(c)].data();
            }
            const size_t got = stretcher.retrieve(out.data(), n);
            if (got == 0)
                break;
            retrieved += qint64(got);
            if (room > 0) {
                written += qint64(got);
                if (progress)
                    progress(written);
            }
            avail = stretcher.available();
        }
        return avail;
    };

    for (qint64 at = 0; at < frames; at += qint64(blockFrames)) {
        feed(at, std::min<qint64>(qint64(blockFrames), frames - at), false);
        drain();
    }
    // After the final block, available() turns -1 only once everything has been retrieved;
    // 0 means more output is still coming.
    int idle = 0;
    for (;;) {
        const qint64 before = retrieved;
        const int avail = drain();
        if (avail < 0)
            break;
        if (retrieved == before && ++idle >= maxIdleRetrievals)
            return -1;
    }
    return written;
}

} // namespace

} // namespace TimePitch
