#include "Platform/AudioBuffer.h"

#include <algorithm>
#include <cmath>
#include <new>

AudioBuffer::AudioBuffer(int channels, double sampleRate, qint64 capacity)
    : format_{sampleRate, std::max(channels, 0)}
    , capacity_(std::max<qint64>(capacity, 0))
{
    const qint64 total = capacity_ * format_.channels;
    if (format_.channels > 0 && total / format_.channels != capacity_)
        throw std::bad_alloc();
    samples_.assign(static_cast<size_t>(total), 0.0f);
}

AudioBuffer::AudioBuffer(const AudioFormat& format, qint64 capacity)
    : AudioBuffer(format.channels, format.sampleRate, capacity)
{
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
    float top = 0;
    for (int c = 0; c < format_.channels; ++c) {
        const float* s = channel(c);
        for (qint64 i = 0; i < length_; ++i)
            top = std::max(top, std::fabs(s[i]));
    }
    return top;
}
