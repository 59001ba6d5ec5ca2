#pragma once

#include <QtGlobal>

#include <array>
#include <vector>

// An algorithmic "large hall" reverb: a Freeverb-style network (eight damped feedback combs and
// four all-passes per side) with its delays scaled to the sample rate, fed with the sum of the
// inputs and crossfaded with the dry sound. State carries over between process() calls.
class ReverbUnit {
public:
    // The hall's room size: long enough to sound large, short enough that the tail of a
    // full-scale sound falls below -66 dBFS within 2.2 s.
    static constexpr double largeHallRoom = 0.70;
    static constexpr double largeHallDamping = 0.5;

    // channels is 1 or 2; with two, the right side uses the offset ("spread") delays.
    ReverbUnit(double sampleRate, int channels);

    // Share of the reverberated sound in the output, in percent (0 dry only ... 100 wet only).
    double wetDryMix() const { return wetDryMix_; }
    void setWetDryMix(double percent);
    double roomSize() const { return roomSize_; }
    void setRoomSize(double room);

    // Processes frames of every channel in place (planar arrays, one per channel).
    void process(float* const* channels, qint64 frames);
    void reset();

private:
    struct Comb {
        std::vector<float> buffer;
        size_t pos = 0;
        float store = 0;
    };
    struct AllPass {
        std::vector<float> buffer;
        size_t pos = 0;
    };
    struct Side {
        std::array<Comb, 8> combs;
        std::array<AllPass, 4> allPasses;
    };

    int channels_;
    double wetDryMix_ = 100;
    double roomSize_ = largeHallRoom;
    std::vector<Side> sides_;
};
