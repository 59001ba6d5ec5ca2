#pragma once

#include <QtGlobal>

#include <memory>

// The shape of PCM audio: sample rate and channel count. Samples are always 32-bit float and
// planar (one array per channel) inside the program.
struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;

    bool isValid() const { return sampleRate > 0 && channels > 0; }
    bool operator==(const AudioFormat&) const = default;
};

// A block of planar 32-bit float audio: a fixed capacity in frames and a frame length (how many
// of those frames hold audio). Channel c's samples are channel(c)[0 .. frameLength()-1].
// Moving is cheap; copying copies the samples.
class AudioBuffer {
public:
    AudioBuffer() = default;
    // Throws std::bad_alloc when the memory cannot be had; a negative capacity counts as 0.
    AudioBuffer(int channels, double sampleRate, qint64 capacity);
    AudioBuffer(const AudioFormat& format, qint64 capacity);
    // A buffer whose samples are not cleared first, for one about to be written in full: large
    // buffers then cost no time and no memory until they are written.
    static AudioBuffer unset(const AudioFormat& format, qint64 capacity);

    AudioBuffer(const AudioBuffer& other);
    AudioBuffer& operator=(const AudioBuffer& other);
    AudioBuffer(AudioBuffer&&) noexcept = default;
    AudioBuffer& operator=(AudioBuffer&&) noexcept = default;

    AudioFormat format() const { return format_; }
    double sampleRate() const { return format_.sampleRate; }
    int channelCount() const { return format_.channels; }

    qint64 frameCapacity() const { return capacity_; }
    qint64 frameLength() const { return length_; }
    // Clamped to 0 .. frameCapacity().
    void setFrameLength(qint64 frames);

    float* channel(int c) { return samples_.get() + c * capacity_; }
    const float* channel(int c) const { return samples_.get() + c * capacity_; }

    bool isEmpty() const { return length_ == 0; }
    // Seconds of audio held: frameLength() / sampleRate().
    double duration() const;
    // The largest absolute sample over all channels and the held frames.
    float peak() const;

private:
    AudioBuffer(int channels, double sampleRate, qint64 capacity, bool clear);

    AudioFormat format_;
    qint64 capacity_ = 0;
    qint64 length_ = 0;
    std::unique_ptr<float[]> samples_;
};
