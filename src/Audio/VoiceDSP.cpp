/*
 * Turns a voice into sample arithmetic: an oscillator mix with a feedback delay for robot, the
 * oscillator mix alone for alien, and paired filters followed by tanh saturation for telephone and
 * megaphone. Both forms of apply() end in a temporary Stream run once over the whole sound, so
 * whole-buffer and block-wise use share one path. The oscillator's phase comes from the absolute
 * frame index, while filter memory and the delay line live in each channel's state, so blocks must
 * arrive in order and without gaps.
 */
#include "Audio/VoiceDSP.h"

#include "Platform/LongWork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace VoiceDSP {

namespace {

constexpr double sampleRate = 48000;
constexpr double q = 0.7071;
constexpr double robotOmega = 2 * std::numbers::pi * 70;  // 439.822971502571 rad/s
constexpr double alienOmega = 2 * std::numbers::pi * 380; // 2387.610416728243 rad/s

struct Cookbook {
    double c;
    double alpha;
    double a0;
};

// Terms shared by both filters; callers divide by a0 to normalise. At 12000 Hz, w0 is a quarter
// turn, so c is 0, alpha about 0.707 and a0 about 1.707.
Cookbook cookbook(double cornerHz)
{
    const double w0 = 2 * std::numbers::pi * cornerHz / sampleRate;
    const double alpha = std::sin(w0) / (2 * q);
    return {std::cos(w0), alpha, 1 + alpha};
}

struct Band {
    double lowHz, highHz, drive, level;
};
constexpr Band telephoneBand{420, 3000, 1.8, 0.9};
constexpr Band megaphoneBand{650, 4200, 4, 0.6};

} // namespace

Biquad highPass(double cornerHz)
{
    const Cookbook k = cookbook(cornerHz);
    return {(1 + k.c) / 2 / k.a0, -(1 + k.c) / k.a0, (1 + k.c) / 2 / k.a0,
            -2 * k.c / k.a0, (1 - k.alpha) / k.a0, 0, 0};
}

Biquad lowPass(double cornerHz)
{
    const Cookbook k = cookbook(cornerHz);
    return {(1 - k.c) / 2 / k.a0, (1 - k.c) / k.a0, (1 - k.c) / 2 / k.a0,
            -2 * k.c / k.a0, (1 - k.alpha) / k.a0, 0, 0};
}

void apply(VoiceStyle voice, AudioBuffer& buffer)
{
    const int count = buffer.channelCount();
    std::vector<float*> channels(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c)
        channels[size_t(c)] = buffer.channel(c);
    apply(voice, channels.data(), count, buffer.frameLength());
}

void apply(VoiceStyle voice, float* const* channels, int channelCount, qint64 frames)
{
    if (!channels || channelCount <= 0 || frames <= 0)
        return;
    Stream(voice, channelCount).process(channels, 0, frames);
}

Stream::Stream(VoiceStyle voice, int channelCount)
    : voice_(voice)
    , state_(size_t(std::max(channelCount, 0)))
{
    // Voices other than megaphone get the telephone corners, which matters only for telephone, as
    // robot and alien never run the filters.
    const Band band = voice == VoiceStyle::megaphone ? megaphoneBand : telephoneBand;
    for (Channel& c : state_) {
        c.hp1 = c.hp2 = highPass(band.lowHz);
        c.lp1 = c.lp2 = lowPass(band.highHz);
    }
}

void Stream::process(float* const* channels, qint64 first, qint64 frames)
{
    if (!channels || frames <= 0 || !VoiceStyles::addsCharacter(voice_))
        return;
    // A block at a time, so that the program's end stops a long sound between two of them; the
    // filters' state carries over, so the blocks make what one pass would.
    constexpr qint64 block = qint64(1) << 16;
    // The last block is shortened to fit: 100000 frames run as 65536 and then 34464.
    for (qint64 at = first; at < first + frames; at += block) {
        LongWork::checkpoint();
        processBlock(channels, at, std::min(block, first + frames - at));
    }
}

void Stream::processBlock(float* const* channels, qint64 first, qint64 frames)
{
    const Band band = voice_ == VoiceStyle::megaphone ? megaphoneBand : telephoneBand;
    // The channel count given to the constructor rules here, so the pointer array needs at least
    // that many entries; a null entry skips its channel.
    for (size_t c = 0; c < state_.size(); ++c) {
        float* samples = channels[c];
        if (!samples)
            continue;
        Channel& st = state_[c];
        const qint64 last = first + frames;
        switch (voice_) {
        case VoiceStyle::robot:
            for (qint64 i = first; i < last; ++i) {
                const float m = static_cast<float>(std::sin(robotOmega * double(i) / sampleRate));
                const float x = samples[i];
                const float y = 0.25f * x + 0.75f * x * m;
                // The slot still holds v from 384 frames earlier. Adding half of it and storing
                // the sum makes a decaying echo: a lone 1.0 returns as 0.5, then 0.25. The 0.8
                // output gain stays outside this loop.
                float& slot = st.line[size_t(i % robotDelay)];
                const float v = y + 0.5f * slot;
                slot = v;
                samples[i] = 0.8f * v;
            }
            break;
        case VoiceStyle::alien:
            for (qint64 i = first; i < last; ++i) {
                const float m = static_cast<float>(std::sin(alienOmega * double(i) / sampleRate));
                const float x = samples[i];
                samples[i] = 0.35f * x + 0.65f * x * m;
            }
            break;
        case VoiceStyle::telephone:
        case VoiceStyle::megaphone:
            for (qint64 i = first; i < last; ++i) {
                const double y = st.lp2.process(st.hp2.process(st.lp1.process(st.hp1.process(samples[i]))));
                // As tanh stays within -1 and 1, the output cannot exceed the band's level, 0.9 or
                // 0.6, however far drive pushes it.
                samples[i] = static_cast<float>(std::tanh(band.drive * y) * band.level);
            }
            break;
        default:
            return;
        }
    }
}

} // namespace VoiceDSP
