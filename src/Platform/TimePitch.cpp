#include "Platform/TimePitch.h"

#include "Platform/LongWork.h"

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
        LongWork::checkpoint();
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
        LongWork::checkpoint();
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

// Real-time mode: the stretcher wants getPreferredStartPad() frames of silence before the sound and
// gives getStartDelay() frames before the sound's own first frame; both are taken care of here, so
// the output lines up with the input. Input is processed a block behind, so the last block can be
// marked final. Output is written only as far as the input so far accounts for (outputLength of
// the frames pushed); what came early waits in `held`, and what lies past the end is dropped.
struct Stream::State {
    State(int channelCount, double sampleRate, double stretchRate, double cents, float* const* out, qint64 capacity,
          std::function<void(qint64)> onProgress)
        : channels(channelCount)
        , rate(clampRate(stretchRate))
        , stretcher(static_cast<size_t>(sampleRate), static_cast<size_t>(std::max(channelCount, 1)),
                    RubberBand::RubberBandStretcher::OptionProcessRealTime
                        | RubberBand::RubberBandStretcher::OptionEngineFiner
                        | RubberBand::RubberBandStretcher::OptionThreadingNever
                        | RubberBand::RubberBandStretcher::OptionChannelsTogether,
                    1.0 / clampRate(stretchRate), std::pow(2.0, cents / 1200.0))
        , output(out, out + std::max(channelCount, 0))
        , outputCapacity(capacity)
        , progress(std::move(onProgress))
        , pending(size_t(std::max(channelCount, 0)), std::vector<float>(streamBlockFrames))
        , held(size_t(std::max(channelCount, 0)))
        , scratch(size_t(std::max(channelCount, 0)), std::vector<float>(streamBlockFrames))
    {
        stretcher.setMaxProcessSize(streamBlockFrames);
        skip = qint64(stretcher.getStartDelay());
        std::vector<float> silence(streamBlockFrames, 0.0f);
        std::vector<const float*> in(static_cast<size_t>(channels), silence.data());
        for (qint64 left = qint64(stretcher.getPreferredStartPad()); left > 0 && channels > 0;) {
            const qint64 n = std::min<qint64>(left, qint64(streamBlockFrames));
            stretcher.process(in.data(), size_t(n), false);
            left -= n;
            collect();
        }
    }

    static constexpr size_t streamBlockFrames = 4096;

    int channels;
    double rate;
    RubberBand::RubberBandStretcher stretcher;
    std::vector<float*> output;
    qint64 outputCapacity;
    std::function<void(qint64)> progress;

    std::vector<std::vector<float>> pending; // input not yet given to the stretcher
    qint64 pendingFrames = 0;
    qint64 fed = 0;                          // input frames pushed, the start's silence not counted
    qint64 skip = 0;                         // output frames still to drop before the sound's first
    std::vector<std::vector<float>> held;    // output that came before its input was all pushed
    qint64 heldFrom = 0;
    qint64 produced = 0;                     // output frames written or dropped past the capacity
    qint64 written = 0;
    std::vector<std::vector<float>> scratch;

    qint64 heldFrames() const { return channels > 0 ? qint64(held[0].size()) - heldFrom : 0; }

    // Takes what the stretcher has into `held`, less the frames of its start delay.
    void collect()
    {
        for (int avail = stretcher.available(); avail > 0; avail = stretcher.available()) {
            std::vector<float*> out(static_cast<size_t>(channels));
            for (int c = 0; c < channels; ++c)
                out[size_t(c)] = scratch[size_t(c)].data();
            const size_t got = stretcher.retrieve(out.data(), std::min<size_t>(size_t(avail), streamBlockFrames));
            if (got == 0)
                break;
            const qint64 dropped = std::min<qint64>(skip, qint64(got));
            skip -= dropped;
            for (int c = 0; c < channels; ++c)
                held[size_t(c)].insert(held[size_t(c)].end(), scratch[size_t(c)].begin() + dropped,
                                       scratch[size_t(c)].begin() + qint64(got));
        }
    }

    // Writes held output up to frame `limit` of the sound.
    void release(qint64 limit)
    {
        const qint64 n = std::min(heldFrames(), limit - produced);
        if (n <= 0)
            return;
        const qint64 room = std::clamp<qint64>(outputCapacity - written, 0, n);
        for (int c = 0; c < channels; ++c) {
            const float* from = held[size_t(c)].data() + heldFrom;
            std::copy(from, from + room, output[size_t(c)] + written);
        }
        heldFrom += n;
        produced += n;
        written += room;
        if (heldFrom >= qint64(streamBlockFrames) * 4) {
            for (auto& channel : held)
                channel.erase(channel.begin(), channel.begin() + heldFrom);
            heldFrom = 0;
        }
        if (room > 0 && progress)
            progress(written);
    }

    void processPending(bool final)
    {
        LongWork::checkpoint();
        std::vector<const float*> in(static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c)
            in[size_t(c)] = pending[size_t(c)].data();
        stretcher.process(in.data(), size_t(pendingFrames), final);
        pendingFrames = 0;
        collect();
        release(outputLength(fed, rate));
    }
};

Stream::Stream(int channels, double sampleRate, double rate, double cents, float* const* output,
               qint64 outputCapacity, std::function<void(qint64)> progress)
    : state_(std::make_unique<State>(channels, sampleRate, rate, cents, output, outputCapacity, std::move(progress)))
{
}

Stream::~Stream() = default;

void Stream::push(const float* const* input, qint64 frames)
{
    State& s = *state_;
    for (qint64 at = 0; at < frames && s.channels > 0;) {
        if (s.pendingFrames == qint64(State::streamBlockFrames))
            s.processPending(false);
        const qint64 n = std::min(frames - at, qint64(State::streamBlockFrames) - s.pendingFrames);
        for (int c = 0; c < s.channels; ++c)
            std::copy(input[c] + at, input[c] + at + n, s.pending[size_t(c)].begin() + s.pendingFrames);
        s.pendingFrames += n;
        s.fed += n;
        at += n;
    }
}

qint64 Stream::finish()
{
    State& s = *state_;
    const qint64 total = outputLength(s.fed, s.rate);
    if (s.channels <= 0 || s.fed == 0)
        return 0;
    s.processPending(true);
    int idle = 0;
    while (s.produced + s.heldFrames() < total) {
        const qint64 before = s.heldFrames();
        const int avail = s.stretcher.available();
        if (avail < 0)
            break;
        s.collect();
        if (s.heldFrames() == before && ++idle >= maxIdleRetrievals)
            return -1;
    }
    // The stretcher may end a little short of the exact length: silence makes up the rest.
    for (auto& channel : s.held)
        channel.resize(size_t(s.heldFrom + std::max<qint64>(s.heldFrames(), total - s.produced)), 0.0f);
    s.release(total);
    return s.written;
}

qint64 Stream::written() const
{
    return state_->written;
}

} // namespace TimePitch
