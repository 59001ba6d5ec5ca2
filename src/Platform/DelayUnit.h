#pragma once

#include <QtGlobal>

#include <vector>

// A feedback delay (echo) with a low-pass filter in the repeat path and a wet/dry crossfade.
// Each channel has its own line; state carries over between process() calls, so a sound can be
// processed in blocks.
class DelayUnit {
public:
    DelayUnit(double sampleRate, int channels);

    // Seconds between the sound and its first repeat (0 ... 2).
    double delayTime() const { return delayTime_; }
    void setDelayTime(double seconds);
    // Share of each repeat fed into the next, in percent (-100 ... 100).
    double feedback() const { return feedback_; }
    void setFeedback(double percent);
    // Corner of the low-pass that darkens every repeat, in Hz (10 ... sample rate / 2).
    double lowPassCutoff() const { return lowPassCutoff_; }
    void setLowPassCutoff(double hz);
    // Share of the delayed signal in the output, in percent (0 dry only ... 100 wet only).
    double wetDryMix() const { return wetDryMix_; }
    void setWetDryMix(double percent);

    // Processes frames of every channel in place (planar arrays, one per channel).
    void process(float* const* channels, qint64 frames);
    // Clears the lines and filters.
    void reset();

private:
    struct Channel {
        std::vector<float> line;
        qint64 pos = 0;
        double z1 = 0, z2 = 0;
    };
    void design();

    double sampleRate_;
    double delayTime_ = 1.0;
    double feedback_ = 50;
    double lowPassCutoff_ = 15000;
    double wetDryMix_ = 100;
    qint64 delayFrames_ = 0;
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    std::vector<Channel> channels_;
};
