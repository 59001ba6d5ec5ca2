/*
 * Adds reverberation to planar float audio in place, frame by frame. The constructor sizes each
 * side's delay lines for the sample rate; process() then sends the summed input through a side's
 * combs in parallel and its all-passes in series, and blends the result with the dry sample. Delay
 * contents, positions and comb filter states stay in the object between calls, so successive
 * blocks join without a break and reset() is what cuts a tail off. Mix and room size are read once
 * at the start of process(), so a change is heard from the next block.
 */
#include "Platform/ReverbUnit.h"
#include "Platform/FlushDenormals.h"

#include <algorithm>
#include <cmath>

namespace {

// Delay lengths of the classic network, in frames at 44.1 kHz.
constexpr std::array<int, 8> combTuning = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<int, 4> allPassTuning = {556, 441, 341, 225};
constexpr int stereoSpread = 23;
constexpr double tuningRate = 44100.0;
constexpr float inputGain = 0.015f;
constexpr float allPassFeedback = 0.5f;


// Never returns 0, because process() reads a slot before it checks for the wrap and needs at least
// one element. At 48000 Hz a delay of 1116 becomes 1215 frames (1214.69 rounded).
size_t scaled(int frames, double sampleRate)
{
    return static_cast<size_t>(std::max<long>(1, std::lround(frames * sampleRate / tuningRate)));
}

} // namespace

ReverbUnit::ReverbUnit(double sampleRate, int channels)
    : channels_(std::clamp(channels, 0, 2))
    , sides_(static_cast<size_t>(channels_))
{
    for (size_t s = 0; s < sides_.size(); ++s) {
        // Both sides get the same input, so only the longer delays make the right side differ:
        // 1139 frames against 1116 for the first comb at 44.1 kHz.
        const int spread = s == 0 ? 0 : stereoSpread;
        for (size_t i = 0; i < combTuning.size(); ++i)
            sides_[s].combs[i].buffer.assign(scaled(combTuning[i] + spread, sampleRate), 0.0f);
        for (size_t i = 0; i < allPassTuning.size(); ++i)
            sides_[s].allPasses[i].buffer.assign(scaled(allPassTuning[i] + spread, sampleRate), 0.0f);
    }
}

void ReverbUnit::setWetDryMix(double percent)
{
    wetDryMix_ = std::clamp(percent, 0.0, 100.0);
}

void ReverbUnit::setRoomSize(double room)
{
    roomSize_ = std::clamp(room, 0.0, 1.0);
}

void ReverbUnit::reset()
{
    for (Side& side : sides_) {
        for (Comb& comb : side.combs) {
            std::fill(comb.buffer.begin(), comb.buffer.end(), 0.0f);
            comb.pos = 0;
            comb.store = 0;
        }
        for (AllPass& ap : side.allPasses) {
            std::fill(ap.buffer.begin(), ap.buffer.end(), 0.0f);
            ap.pos = 0;
        }
    }
}

void ReverbUnit::process(float* const* channels, qint64 frames)
{
    if (channels_ == 0 || frames <= 0)
        return;
    const FlushDenormals flush;
    const float wet = static_cast<float>(wetDryMix_ / 100);
    const float dry = 1 - wet;
    // Maps a room of 0 to 1 onto a feedback of 0.7 to 0.98, which stays below 1 so that the combs
    // die away. The default room of 0.70 gives 0.896.
    const float feedback = static_cast<float>(roomSize_ * 0.28 + 0.7);
    const float damp1 = static_cast<float>(largeHallDamping * 0.4);
    const float damp2 = 1 - damp1;

    for (qint64 i = 0; i < frames; ++i) {
        // All inputs are summed before any output is written, since the first side overwrites a
        // sample that the second side's input also depends on.
        float sum = 0;
        for (int c = 0; c < channels_; ++c)
            sum += channels[c][i];
        // A mono sound feeds the network as loudly as a stereo one.
        const float input = sum * inputGain * (channels_ == 1 ? 2.0f : 1.0f);
        for (int c = 0; c < channels_; ++c) {
            Side& side = sides_[size_t(c)];
            float out = 0;
            for (Comb& comb : side.combs) {
                float& slot = comb.buffer[comb.pos];
                const float y = slot;
                // A one-pole low-pass inside the loop makes high frequencies fade faster. The two
                // weights add up to 1, so the filter itself adds no gain to the loop.
                comb.store = y * damp2 + comb.store * damp1;
                slot = input + comb.store * feedback;
                if (++comb.pos == comb.buffer.size())
                    comb.pos = 0;
                out += y;
            }
            for (AllPass& ap : side.allPasses) {
                float& slot = ap.buffer[ap.pos];
                const float delayed = slot;
                const float y = delayed - out;
                // This still needs the stage's input, so out takes the new value only after the
                // slot is written.
                slot = out + delayed * allPassFeedback;
                if (++ap.pos == ap.buffer.size())
                    ap.pos = 0;
                out = y;
            }
            float& sample = channels[c][i];
            sample = dry * sample + wet * out;
        }
    }
}
