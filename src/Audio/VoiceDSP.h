#pragma once

#include "Audio/VoiceStyle.h"
#include "Platform/AudioBuffer.h"

#include <QtGlobal>

#include <array>
#include <vector>

// The character processing of "robot", "alien", "telephone" and "megaphone", at 48 kHz. The
// other five voices are pure pitch shifts and leave the samples untouched here.
namespace VoiceDSP {

// One second-order section in transposed direct form II (a0 normalised to 1).
struct Biquad {
    double b0 = 1;
    double b1 = 0;
    double b2 = 0;
    double a1 = 0;
    double a2 = 0;
    double z1 = 0;
    double z2 = 0;

    double process(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Cookbook (RBJ) sections at 48 kHz with Q = 0.7071 and zero state.
Biquad highPass(double cornerHz);
Biquad lowPass(double cornerHz);

// Processes every channel in place, each on its own with fresh state and the modulation phase
// starting at frame 0. Buffers without channels or frames, and the pure pitch-shift voices, are
// left as they are.
void apply(VoiceStyle voice, AudioBuffer& buffer);
void apply(VoiceStyle voice, float* const* channels, int channelCount, qint64 frames);

// The same processing a block at a time: blocks handed over in order, each continuing where the
// last ended, give what apply() gives for the whole sound.
class Stream {
public:
    Stream(VoiceStyle voice, int channelCount);
    // Processes frames first .. first+frames-1 of every channel array in place (the arrays hold
    // the whole sound; `first` is where the previous block ended).
    void process(float* const* channels, qint64 first, qint64 frames);

private:
    static constexpr int robotDelay = 384; // 8 ms

    void processBlock(float* const* channels, qint64 first, qint64 frames);

    struct Channel {
        std::array<float, robotDelay> line{}; // robot
        Biquad hp1, lp1, hp2, lp2;            // telephone and megaphone
    };

    VoiceStyle voice_;
    std::vector<Channel> state_;
};

} // namespace VoiceDSP
