#include "Audio/WaveformPeaks.h"

#include "Platform/AudioFile.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace WaveformPeaks {

QList<float> compute(const QString& path, int bins)
{
    if (bins < 1)
        return {};
    QList<float> values;
    try {
        AudioFile file(path);
        const qint64 total = file.length();
        if (total < 1)
            return {};
        AudioBuffer buffer(file.processingFormat(), 16384);
        values.fill(0.0f, bins);
        const int channels = file.channelCount();
        qint64 position = 0;
        try {
            while (position < total) {
                const qint64 n = file.read(buffer);
                if (n == 0)
                    break;
                for (qint64 k = 0; k < n; ++k) {
                    float m = 0;
                    for (int c = 0; c < channels; ++c)
                        m = std::max(m, std::fabs(buffer.channel(c)[k]));
                    const auto bin = std::min<qint64>(bins - 1, qint64(double(position + k) / double(total) * bins));
                    values[bin] = std::max(values[bin], m);
                }
                position += n;
            }
        } catch (const std::exception&) {
            // A read error ends the measurement; what was measured stands.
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
