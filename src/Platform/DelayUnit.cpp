/*
 * Sends each channel through a ring buffer whose output is low-pass filtered, mixed into the
 * result and fed back into the buffer. The constructor and the setters for time and cutoff go
 * through design(), which also clears the lines and filters, so repeats still sounding are cut
 * off; feedback and mix change without that. process() needs one array for each channel given to
 * the constructor.
 */
#include "Platform/DelayUnit.h"
#include "Platform/FlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {


} // namespace

DelayUnit::DelayUnit(double sampleRate, int channels)
    : sampleRate_(sampleRate)
    , channels_(static_cast<size_t>(std::max(channels, 0)))
{
    design();
}

void DelayUnit::setDelayTime(double seconds)
{
    delayTime_ = std::clamp(seconds, 0.0, 2.0);
    design();
}

void DelayUnit::setFeedback(double percent)
{
    feedback_ = std::clamp(percent, -100.0, 100.0);
}

void DelayUnit::setLowPassCutoff(double hz)
{
    lowPassCutoff_ = std::clamp(hz, 10.0, sampleRate_ / 2 * 0.999);
    design();
}

void DelayUnit::setWetDryMix(double percent)
{
    wetDryMix_ = std::clamp(percent, 0.0, 100.0);
}

void DelayUnit::design()
{
    // At least one frame, because process() reads the line before it wraps: 0.5 s at 48000 Hz
    // gives 24000 frames, 0 s gives 1.
    delayFrames_ = std::max<qint64>(1, std::llround(delayTime_ * sampleRate_));
    // Second-order Butterworth low-pass (cookbook form, Q = 1/sqrt 2).
    const double w0 = 2 * std::numbers::pi * lowPassCutoff_ / sampleRate_;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2 * std::numbers::sqrt2 / 2);
    const double a0 = 1 + alpha;
    // Divided by a0 here so that process() need not do it per sample. The gain at 0 Hz comes out
    // as 1, so the filter leaves the lowest tones to fade by the feedback alone.
    b0_ = (1 - c) / 2 / a0;
    b1_ = (1 - c) / a0;
    b2_ = (1 - c) / 2 / a0;
    a1_ = -2 * c / a0;
    a2_ = (1 - alpha) / a0;
    reset();
}

void DelayUnit::reset()
{
    for (Channel& ch : channels_) {
        ch.line.assign(static_cast<size_t>(delayFrames_), 0.0f);
        ch.pos = 0;
        ch.z1 = ch.z2 = 0;
    }
}

void DelayUnit::process(float* const* channels, qint64 frames)
{
    const FlushDenormals flush;
    const double wet = wetDryMix_ / 100;
    const double dry = 1 - wet;
    const double fb = feedback_ / 100;
    for (size_t c = 0; c < channels_.size(); ++c) {
        Channel& ch = channels_[c];
        float* samples = channels[c];
        float* line = ch.line.data();
        qint64 pos = ch.pos;
        double z1 = ch.z1, z2 = ch.z2;
        for (qint64 i = 0; i < frames; ++i) {
            // The repeat leaving the line is darkened once per trip round the loop.
            const double delayed = line[pos];
            const double y = b0_ * delayed + z1;
            z1 = b1_ * delayed - a1_ * y + z2;
            z2 = b2_ * delayed - a2_ * y;
            const double x = samples[i];
            // Replaces the frame just read, which makes the delay exactly delayFrames_ frames. At
            // 50 percent feedback a low tone comes back at full level, then half, then a quarter.
            line[pos] = static_cast<float>(x + fb * y);
            if (++pos == delayFrames_)
                pos = 0;
            samples[i] = static_cast<float>(dry * x + wet * y);
        }
        ch.pos = pos;
        ch.z1 = z1;
        ch.z2 = z2;
    }
}
