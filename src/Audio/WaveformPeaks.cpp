#include "Audio/WaveformPeaks.h"

#include "Platform/AudioFile.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace WaveformPeaks {

namespace {

// The loudest sample over all channels of each frame of the buffer, handed to `take`.
template <class Take>
void eachFrameMaximum(const AudioBuffer& buffer, qint64 n, Take take)
{
    const int channels = buffer.channelCount();
    for (qint64 k = 0; k < n; ++k) {
        float m = 0;
        for (int c = 0; c < channels; ++c)
            m = std::max(m, std::fabs(buffer.channel(c)[k]));
        take(k, m);
    }
}

// Frames per grain when the length is learnt only by reading: each grain's maximum is kept and
// spread over the bins it touches once the length is known.
constexpr qint64 grainFrames = 256;

} // namespace

QList<float> compute(const QString& path, int bins)
{
    if (bins < 1)
        return {};
    QList<float> values;
    try {
        // One read of the file: binned as it goes where the length is known without decoding,
        // else gathered in grains and binned at the end.
        AudioFile file(path);
        const qint64 known = file.knownLength();
        if (known == 0)
            return {};
        AudioBuffer buffer(file.processingFormat(), 16384);
        std::vector<float> grains;
        if (known > 0)
            values.fill(0.0f, bins);
        qint64 position = 0;
        try {
            while (known < 0 || position < known) {
                const qint64 n = file.read(buffer);
                if (n == 0)
                    break;
                if (known > 0) {
                    eachFrameMaximum(buffer, n, [&](qint64 k, float m) {
                        const auto bin = std::min<qint64>(bins - 1, qint64(double(position + k) / double(known) * bins));
                        values[bin] = std::max(values[bin], m);
                    });
                } else {
                    grains.resize(size_t((position + n + grainFrames - 1) / grainFrames), 0.0f);
                    eachFrameMaximum(buffer, n, [&](qint64 k, float m) {
                        float& grain = grains[size_t((position + k) / grainFrames)];
                        grain = std::max(grain, m);
                    });
                }
                position += n;
            }
        } catch (const std::exception&) {
            // A read error ends the measurement; what was measured stands.
        }
        if (known < 0) {
            if (position == 0)
                return {};
            values.fill(0.0f, bins);
            for (size_t g = 0; g < grains.size(); ++g) {
                const qint64 first = qint64(g) * grainFrames;
                const qint64 last = std::min(first + grainFrames, position) - 1;
                const auto from = qint64(double(first) / double(position) * bins);
                const auto to = std::min<qint64>(bins - 1, qint64(double(last) / double(position) * bins));
                for (qint64 b = from; b <= to; ++b)
                    values[b] = std::max(values[b], grains[g]);
            }
        }
    } catch (const std::exception&) {
        return {};
    }
    const float top = *std::max_element(values.begin(), values.end());
    if (top > 0)
        for (float& v : values)
            v /= top;
    return values;
}

} // namespace WaveformPeaks
