/*
 * Judges a window of sound by simple measurements. classify() hands the window to measure(), which
 * mixes it to mono, follows its level in short hops and sums its mel bands, then passes the
 * resulting Features to judge(), which holds the thresholds. The two halves share nothing but
 * Features, so judge() can be tried with hand-made values. An empty window keeps the Features
 * defaults, whose -160 dB peak judge() reports as silence.
 */
#include "Platform/HeuristicSoundClassifier.h"

#include "Platform/LogMel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double floorDb = -160.0;

// The cut-off meets the floor exactly, 10 * log10(1e-16) being -160, so the scale has no jump;
// zero and NaN also land on the floor.
double toDb(double power) { return power > 1e-16 ? 10.0 * std::log10(power) : floorDb; }
double unit(double x) { return std::clamp(x, 0.0, 1.0); }

std::vector<float> monoMix(const AudioBuffer& buffer)
{
    const qint64 n = buffer.frameLength();
    std::vector<float> mono(size_t(std::max<qint64>(n, 0)), 0.0f);
    const int channels = buffer.channelCount();
    if (channels <= 0)
        return mono;
    for (int c = 0; c < channels; ++c) {
        const float* src = buffer.channel(c);
        for (qint64 i = 0; i < n; ++i)
            mono[size_t(i)] += src[i];
    }
    for (auto& s : mono)
        s /= float(channels);
    return mono;
}

} // namespace

HeuristicSoundClassifier::Features HeuristicSoundClassifier::measure(const AudioBuffer& window)
{
    Features f;
    const double rate = window.sampleRate();
    const std::vector<float> mono = monoMix(window);
    const qint64 n = qint64(mono.size());
    if (n == 0 || !(rate >= 1.0))
        return f;

    double sum = 0;
    for (float s : mono)
        sum += double(s) * s;
    f.rmsDb = toDb(sum / double(n));

    // Level envelope in 10 ms hops.
    const qint64 hop = std::max<qint64>(1, qint64(std::llround(rate * 0.010)));
    std::vector<double> env;
    for (qint64 start = 0; start < n; start += hop) {
        const qint64 stop = std::min(n, start + hop);
        double p = 0;
        for (qint64 i = start; i < stop; ++i)
            p += double(mono[size_t(i)]) * mono[size_t(i)];
        env.push_back(toDb(p / double(stop - start)));
    }
    const size_t peakAt = size_t(std::max_element(env.begin(), env.end()) - env.begin());
    f.peakDb = env[peakAt];

    // A window that starts at nearly full level starts with an onset (a hit at its first frame).
    if (env[0] >= f.peakDb - 6.0)
        f.onsetRiseDb = env[0] - (f.peakDb - 60.0);
    // Rises count only where they reach within 20 dB of the peak (not the first breath of a fade-in).
    for (size_t i = 1; i < env.size(); ++i) {
        if (env[i] < f.peakDb - 20.0)
            continue;
        // Two hops back is 20 ms, so a rise spread over two hops is measured whole; for i = 1 it
        // is the first hop.
        const double before = env[i >= 2 ? i - 2 : 0];
        f.onsetRiseDb = std::max(f.onsetRiseDb, env[i] - before);
    }
    // The sound starts at the first hop within 40 dB of the peak; the search ends at the peak
    // itself. Start 3 and peak 20 give 17 hops, 0.17 s.
    size_t startAt = 0;
    while (startAt < peakAt && env[startAt] < f.peakDb - 40.0)
        ++startAt;
    f.riseSeconds = double(peakAt - startAt) * double(hop) / rate;
    const size_t decayHops = 25;
    // At least five hops must follow the peak; with fewer, decayDb stays 0 and judge() can't call
    // the sound a thump.
    if (peakAt + 5 < env.size()) {
        const size_t stop = std::min(env.size(), peakAt + decayHops + 1);
        const double lowest = *std::min_element(env.begin() + long(peakAt) + 1, env.begin() + long(stop));
        f.decayDb = f.peakDb - lowest;
    }

    // Spectral balance over the loud frames, from a mel spectrogram of the whole window.
    LogMel::Settings s;
    s.melBands = 40;
    s.fMin = 20.0;
    s.fMax = std::min(16000.0, rate / 2.0);
    s.frames = int(std::max<qint64>(1, n / hop));
    const std::vector<float> logMel = LogMel::compute(mono.data(), n, rate, s);
    const double melLow = LogMel::melFromHz(s.fMin);
    const double melHigh = LogMel::melFromHz(s.fMax);
    std::vector<double> frameEnergy(size_t(s.frames), 0.0);
    // exp() undoes the logarithm so that energies can be added; rows are frames of melBands
    // values.
    for (int t = 0; t < s.frames; ++t)
        for (int b = 0; b < s.melBands; ++b)
            frameEnergy[size_t(t)] += std::exp(double(logMel[size_t(t * s.melBands + b)]));
    const double loudest = *std::max_element(frameEnergy.begin(), frameEnergy.end());
    std::vector<double> bandPower(size_t(s.melBands), 0.0);
    for (int t = 0; t < s.frames; ++t) {
        if (frameEnergy[size_t(t)] < loudest * 0.01) // more than 20 dB below the loudest frame
            continue;
        for (int b = 0; b < s.melBands; ++b)
            bandPower[size_t(b)] += std::exp(double(logMel[size_t(t * s.melBands + b)]));
    }
    double total = 0, low = 0, high = 0, logDensity = 0, density = 0;
    for (int b = 0; b < s.melBands; ++b) {
        // Bands overlap: melBands + 2 points evenly spaced in mel make the edges, and band b spans
        // points b to b + 2, centred on b + 1.
        const double left = LogMel::hzFromMel(melLow + (melHigh - melLow) * b / (s.melBands + 1));
        const double centre = LogMel::hzFromMel(melLow + (melHigh - melLow) * (b + 1) / (s.melBands + 1));
        const double right = LogMel::hzFromMel(melLow + (melHigh - melLow) * (b + 2) / (s.melBands + 1));
        const double p = bandPower[size_t(b)];
        total += p;
        if (centre < 250.0)
            low += p;
        if (centre > 2000.0)
            high += p;
        // Power per hertz, since upper bands are wider and would otherwise make even noise look
        // tilted. The 1e-20 keeps the logarithm finite for an empty band.
        const double d = p / std::max(1.0, (right - left) / 2.0) + 1e-20;
        logDensity += std::log(d);
        density += d;
    }
    if (total > 0) {
        f.lowShare = low / total;
        f.highShare = high / total;
        // Geometric mean over arithmetic mean: 1 when the densities are equal, near 0 when a few
        // bands hold nearly everything.
        f.flatness = std::exp(logDensity / s.melBands) / (density / s.melBands);
    }
    return f;
}

QList<SoundClassification> HeuristicSoundClassifier::judge(const Features& f)
{
    if (f.peakDb < -60.0)
        return {{QStringLiteral("silence"), maxConfidence}};

    QList<SoundClassification> labels;
    // A punchy low hit: a sharp onset, energy mostly in the bass, and a quick fall after the peak.
    if (f.peakDb >= -45.0 && f.onsetRiseDb >= 15.0 && f.lowShare >= 0.5 && f.decayDb >= 10.0) {
        // Each measure goes from 0 at its threshold to 1 at a strong value. Rise 30, low share 0.7
        // and decay 20 give (1 + 0.5 + 0.5) / 3 = 0.67, a confidence of about 0.43.
        const double strength = (unit((f.onsetRiseDb - 15.0) / 15.0) + unit((f.lowShare - 0.5) / 0.4)
                                 + unit((f.decayDb - 10.0) / 20.0)) / 3.0;
        labels.append({QStringLiteral("thump_thud"), 0.3 + (maxConfidence - 0.3) * strength});
    }
    // A whoosh: broadband noise that swells in rather than striking.
    if (f.peakDb >= -45.0 && f.flatness >= 0.2 && f.onsetRiseDb < 12.0 && f.riseSeconds >= 0.12
        && f.lowShare < 0.5) {
        // A window that opens within 6 dB of its peak never gets here, as measure() gave it a rise
        // of at least 54 dB.
        const double strength = (unit((f.flatness - 0.2) / 0.5) + unit((f.riseSeconds - 0.12) / 0.3)
                                 + unit((12.0 - f.onsetRiseDb) / 9.0)) / 3.0;
        labels.append({QStringLiteral("whoosh_swoosh_swish"), 0.3 + (maxConfidence - 0.3) * strength});
    }
    for (auto& l : labels)
        l.confidence = std::min(l.confidence, maxConfidence);
    return labels;
}

QList<SoundClassification> HeuristicSoundClassifier::classify(const AudioBuffer& window)
{
    return judge(measure(window));
}
