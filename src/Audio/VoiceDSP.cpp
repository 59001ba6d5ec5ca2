#include "Audio/VoiceDSP.h"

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
constexpr int robotDelay = 384;                            // 8 ms

struct Cookbook {
    double c;
    double alpha;
    double a0;
};

Cookbook cookbook(double cornerHz)
{
    const double w0 = 2 * std::numbers::pi * cornerHz / sampleRate;
    const double alpha = std::sin(w0) / (2 * q);
    return {std::cos(w0), alpha, 1 + alpha};
}

void robot(float* samples, qint64 frames)
{
    std::array<float, robotDelay> line{};
    for (qint64 i = 0; i < frames; ++i) {
        const float m = static_cast<float>(std::sin(robotOmega * double(i) / sampleRate));
        const float x = samples[i];
        const float y = 0.25f * x + 0.75f * x * m;
        float& slot = line[size_t(i % robotDelay)];
        const float v = y + 0.5f * slot;
        slot = v;
        samples[i] = 0.8f * v;
    }
}

void alien(float* samples, qint64 frames)
{
    for (qint64 i = 0; i < frames; ++i) {
        const float m = static_cast<float>(std::sin(alienOmega * double(i) / sampleRate));
        const float x = samples[i];
        samples[i] = 0.35f * x + 0.65f * x * m;
    }
}

void band(float* samples, qint64 frames, double lowHz, double highHz, double drive, double level)
{
    Biquad hp1 = highPass(lowHz);
    Biquad lp1 = lowPass(highHz);
    Biquad hp2 = hp1;
    Biquad lp2 = lp1;
    for (qint64 i = 0; i < frames; ++i) {
        const double y = lp2.process(hp2.process(lp1.process(hp1.process(samples[i]))));
        samples[i] = static_cast<float>(std::tanh(drive * y) * level);
    }
}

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
    if (!channels || channelCount <= 0 || frames <= 0 || !VoiceStyles::addsCharacter(voice))
        return;
    for (int c = 0; c < channelCount; ++c) {
        float* samples = channels[c];
        if (!samples)
            continue;
        switch (voice) {
        case VoiceStyle::robot:
            robot(samples, frames);
            break;
        case VoiceStyle::alien:
            alien(samples, frames);
            break;
        case VoiceStyle::telephone:
            band(samples, frames, 420, 3000, 1.8, 0.9);
            break;
        case VoiceStyle::megaphone:
            band(samples, frames, 650, 4200, 4, 0.6);
            break;
        default:
            return;
        }
    }
}

} // namespace VoiceDSP
