/*
 * Allocates, copies and measures blocks of planar float audio. One array holds the channels back
 * to back, a full capacity apart, so another capacity or channel count needs a new buffer. The
 * constructors here all delegate to the private one, which checks the size and decides whether the
 * samples are cleared.
 */
#include "Platform/AudioBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

AudioBuffer::AudioBuffer(int channels, double sampleRate, qint64 capacity, bool clear)
    : format_{sampleRate, std::max(channels, 0)}
    , capacity_(std::max<qint64>(capacity, 0))
{
    const qint64 total = capacity_ * format_.channels;
    if (format_.channels > 0 && (total / format_.channels != capacity_ || total > qint64(PTRDIFF_MAX / sizeof(float))))
        throw std::bad_alloc();
    // With no frames or no channels samples_ stays null, which the copy constructor tests for.
    if (total > 0)
        samples_ = clear ? std::make_unique<float[]>(size_t(total)) : std::make_unique_for_overwrite<float[]>(size_t(total));
}

AudioBuffer::AudioBuffer(int channels, double sampleRate, qint64 capacity)
    : AudioBuffer(channels, sampleRate, capacity, true)
{
}

AudioBuffer::AudioBuffer(const AudioFormat& format, qint64 capacity)
    : AudioBuffer(format.channels, format.sampleRate, capacity, true)
{
}

AudioBuffer AudioBuffer::unset(const AudioFormat& format, qint64 capacity)
{
    return AudioBuffer(format.channels, format.sampleRate, capacity, false);
}

AudioBuffer::AudioBuffer(const AudioBuffer& other)
    : AudioBuffer(other.format_.channels, other.format_.sampleRate, other.capacity_, false)
{
    // The whole capacity is copied, not just the held frames, so raising the frame length later
    // finds the same samples in both buffers.
    length_ = other.length_;
    if (samples_)
        std::copy(other.samples_.get(), other.samples_.get() + capacity_ * format_.channels, samples_.get());
}

AudioBuffer& AudioBuffer::operator=(const AudioBuffer& other)
{
    // The copy is made first and then moved in: if its allocation throws, this buffer is
    // unchanged.
    if (this != &other)
        *this = AudioBuffer(other);
    return *this;
}

void AudioBuffer::setFrameLength(qint64 frames)
{
    length_ = std::clamp<qint64>(frames, 0, capacity_);
}

double AudioBuffer::duration() const
{
    return format_.sampleRate > 0 ? double(length_) / format_.sampleRate : 0.0;
}

float AudioBuffer::peak() const
{
    // std::max(top, x) keeps top when x is NaN, in whatever order the samples come, so
    // independent lanes find the same peak as one running maximum, and faster.
    constexpr int lanes = 8;
    // Starting from zero gives an empty buffer a peak of 0. With 20 frames two rounds fill the
    // eight lanes and the last 4 frames go to lane 0.
    float top[lanes] = {};
    for (int c = 0; c < format_.channels; ++c) {
        const float* s = channel(c);
        qint64 i = 0;
        for (; i + lanes <= length_; i += lanes)
            for (int l = 0; l < lanes; ++l)
                top[l] = std::max(top[l], std::fabs(s[i + l]));
        for (; i < length_; ++i)
            top[0] = std::max(top[0], std::fabs(s[i]));
    }
    return *std::max_element(top, top + lanes);
}
