/*
 * Measures a sound file in one pass and derives its descriptor tags. analyze() reads the file in
 * chunks, folds each frame to one channel by averaging and feeds it to a Meter, which closes a hop
 * whenever enough frames have arrived. The finished envelope, the crossings and the duration then
 * go to describe(), which works on those numbers alone. thumbnail() later reduces the stored peaks
 * to the width a drawing needs.
 */
#include "Audio/AudioAnalyzer.h"

#include "Platform/AudioFile.h"

#include <algorithm>
#include <cmath>
#include <new>

QList<float> AudioAnalysis::thumbnail(int bins) const
{
    QList<float> out;
    if (peak.isEmpty() || bins <= 0)
        return out;
    const qsizetype count = peak.size();
    const double step = double(count) / bins;
    out.reserve(bins);
    for (int b = 0; b < bins; ++b) {
        const auto lo = qsizetype(step * b);
        // Each bin covers at least one peak. Ten peaks in four bins make groups of 2, 3, 2 and 3;
        // three peaks in six bins show each peak twice.
        const qsizetype hi = std::max(lo + 1, std::min(count, qsizetype(step * (b + 1))));
        float v = 0;
        for (qsizetype i = lo; i < hi && i < count; ++i)
            v = std::max(v, peak[i]);
        // The square root lifts quiet parts, 0.25 becoming 0.5, and the cap holds peaks above full
        // scale at 1.
        out.append(std::min(std::sqrt(v), 1.0f));
    }
    return out;
}

namespace AudioAnalyzer {

QString AnalysisError::sentence() const
{
    return QStringLiteral("This file has no audio to analyze.");
}

namespace {

// The running measurement: one hop being filled, and the crossings of the whole file.
struct Meter {
    qint64 hop = 1;
    qint64 filled = 0;
    double sumSquares = 0;
    float hopPeak = 0;
    float previous = 0; // counts as non-negative before the first frame
    qint64 crossings = 0;
    QList<float> rms;
    QList<float> peak;

    void add(float m)
    {
        hopPeak = std::max(hopPeak, std::fabs(m));
        // Zero counts as non-negative, so 0.2, 0, 0.1 adds no crossing while 0.2, -0.1, 0.1 adds
        // two.
        if ((m >= 0) != (previous >= 0))
            ++crossings;
        previous = m;
        sumSquares += double(m) * m;
        if (++filled == hop)
            close();
    }

    // Divides by the frames actually gathered, so a short last hop is not diluted. It must not run
    // with filled at 0. The previous sample and the crossings carry on, as they belong to the
    // whole file.
    void close()
    {
        rms.append(float(std::sqrt(sumSquares / double(filled))));
        peak.append(hopPeak);
        filled = 0;
        sumSquares = 0;
        hopPeak = 0;
    }
};

} // namespace

AudioAnalysis analyze(const QString& path)
{
    AudioFile file(path);
    const double rate = file.sampleRate();
    const int channels = file.channelCount();
    // Rounded down to whole frames: 441 at 44100 Hz, but 220 at 22050 Hz, slightly under 10 ms.
    // That is why hopSeconds is computed from the hop below. The minimum of 1 covers rates under
    // 100.
    const qint64 hop = std::max<qint64>(qint64(rate / 100), 1);
    // About two seconds per read, at most 2^21 samples over all channels whatever the rate and
    // channel count (the meter carries a part-filled hop over from one read to the next).
    const qint64 chunk = std::min<qint64>(hop * 200, std::max<qint64>(1, (qint64(1) << 21) / channels));
    AudioBuffer buffer;
    try {
        buffer = AudioBuffer(file.processingFormat(), chunk);
    } catch (const std::bad_alloc&) {
        throw AnalysisError(AnalysisError::Kind::empty);
    }

    Meter meter;
    meter.hop = hop;
    qint64 total = 0;
    while (const qint64 n = file.read(buffer)) {
        // The duration rests on the frames really read, not on a length the file declares.
        total += n;
        if (channels == 1) {
            const float* s = buffer.channel(0);
            for (qint64 i = 0; i < n; ++i)
                meter.add(s[i]);
        } else if (channels == 2) {
            const float* l = buffer.channel(0);
            const float* r = buffer.channel(1);
            for (qint64 i = 0; i < n; ++i)
                meter.add((l[i] + r[i]) / 2.0f);
        } else {
            const float count = float(channels);
            for (qint64 i = 0; i < n; ++i) {
                float sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += buffer.channel(c)[i];
                meter.add(sum / count);
            }
        }
    }
    if (total == 0)
        throw AnalysisError(AnalysisError::Kind::empty);
    // Frames left after the last full hop get a hop of their own; when the length divides evenly
    // there is nothing to close.
    if (meter.filled > 0)
        meter.close();

    AudioAnalysis analysis;
    analysis.duration = double(total) / rate;
    analysis.sampleRate = rate;
    analysis.hopSeconds = double(hop) / rate;
    analysis.rms = std::move(meter.rms);
    analysis.peak = std::move(meter.peak);
    // Takes the envelope from analysis, since the meter's list has just been moved from.
    analysis.descriptors = describe(analysis.rms, meter.crossings, analysis.duration);
    return analysis;
}

QStringList describe(const QList<float>& rms, qint64 crossings, double duration)
{
    QStringList tags;
    if (duration < 0.6)
        tags << QStringLiteral("short") << QStringLiteral("hit");
    else if (duration < 3.0)
        tags << QStringLiteral("medium");
    else
        tags << QStringLiteral("long") << QStringLiteral("ambient");

    const float top = rms.isEmpty() ? 0.0f : *std::max_element(rms.begin(), rms.end());
    // A silent or empty envelope has no attack to judge, so it gets neither attack tag.
    if (top > 0) {
        auto firstAtLeast = [&rms](float level) {
            return qsizetype(std::find_if(rms.begin(), rms.end(), [level](float v) { return v >= level; }) - rms.begin());
        };
        // Hops between first reaching a tenth and first reaching half of the loudest RMS. For
        // 0.02, 0.1, 0.4, 0.6 the levels are 0.06 and 0.3, reached at hops 1 and 2, a rise of 1.
        // With hops of about 10 ms, "punchy" means within roughly 30 ms and "swell" at least 200
        // ms; rises between get no tag.
        const qsizetype rise = firstAtLeast(0.5f * top) - firstAtLeast(0.1f * top);
        if (duration < 4.0 && rise <= 3)
            tags << QStringLiteral("punchy");
        else if (rise >= 20)
            tags << QStringLiteral("swell") << QStringLiteral("rise");
    }

    // A tone crosses zero twice per cycle, so half the crossings per second approximates its
    // frequency: 880 crossings in one second give 440, tagged "deep" and "low". The 0.01 floor
    // prevents division by zero.
    const double z = double(crossings) / std::max(duration, 0.01) * 0.5;
    if (z > 3000)
        tags << QStringLiteral("bright");
    else if (z < 500)
        tags << QStringLiteral("deep") << QStringLiteral("low");
    return tags;
}

} // namespace AudioAnalyzer
