#pragma once

// Generated test material shared by the benchmark programs.
#include "Platform/AudioBuffer.h"

#include <cmath>
#include <numbers>
#include <random>

namespace BenchAudio {

constexpr double sr = 48000;

// Music-like material: a chord with a slow tremolo, noise bursts every half second, stereo.
inline AudioBuffer material(double seconds, unsigned seed)
{
    const qint64 n = qint64(seconds * sr);
    AudioBuffer b(2, sr, n);
    b.setFrameLength(n);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> noise(-1, 1);
    for (qint64 i = 0; i < n; ++i) {
        const double t = double(i) / sr;
        const double chord = std::sin(2 * std::numbers::pi * 220 * t) + 0.5 * std::sin(2 * std::numbers::pi * 277.2 * t)
            + 0.4 * std::sin(2 * std::numbers::pi * 329.6 * t);
        const double tremolo = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 0.5 * t);
        const double burst = (i % 24000) < 2400 ? 0.3 * (1 - double(i % 24000) / 2400) : 0.0;
        b.channel(0)[i] = float(0.2 * chord * tremolo + burst * noise(gen));
        b.channel(1)[i] = float(0.2 * chord * (1.6 - tremolo) + burst * noise(gen));
    }
    return b;
}

} // namespace BenchAudio
