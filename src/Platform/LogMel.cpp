#include "Platform/LogMel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace LogMel {

namespace {

constexpr double floorPower = 1e-10;

// In-place iterative radix-2 FFT; data.size() is a power of two.
void fft(std::vector<std::complex<double>>& data)
{
    const size_t n = data.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / double(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = data[i + k];
                const auto v = data[i + k + len / 2] * w;
                data[i + k] = u + v;
                data[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

struct Band {
    size_t firstBin = 0;
    std::vector<double> weights;
};

} // namespace

double melFromHz(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double hzFromMel(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

std::vector<float> compute(const float* mono, qint64 count, double sampleRate, const Settings& settings)
{
    const int bands = std::max(settings.melBands, 0);
    const int frames = std::max(settings.frames, 0);
    std::vector<float> out(size_t(bands) * size_t(frames), float(std::log(floorPower)));
    if (bands == 0 || frames == 0 || !(sampleRate >= 1.0) || settings.windowSeconds <= 0)
        return out;

    const qint64 window = std::max<qint64>(2, qint64(std::llround(settings.windowSeconds * sampleRate)));
    const qint64 hop = std::max<qint64>(1, qint64(std::llround(settings.hopSeconds * sampleRate)));
    size_t fftSize = 1;
    while (fftSize < size_t(window))
        fftSize <<= 1;
    const size_t bins = fftSize / 2 + 1;

    // Periodic Hann window and its energy, which normalises the power spectrum.
    std::vector<double> hann(static_cast<size_t>(window));
    double energy = 0;
    for (qint64 i = 0; i < window; ++i) {
        hann[size_t(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(window));
        energy += hann[size_t(i)] * hann[size_t(i)];
    }

    // Triangular mel filters over the FFT bins.
    const double nyquist = sampleRate / 2.0;
    const double fMax = std::min(settings.fMax, nyquist);
    const double fMin = std::clamp(settings.fMin, 0.0, fMax);
    const double melLow = melFromHz(fMin);
    const double melHigh = melFromHz(fMax);
    std::vector<Band> filters(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b) {
        const double left = hzFromMel(melLow + (melHigh - melLow) * b / (bands + 1));
        const double centre = hzFromMel(melLow + (melHigh - melLow) * (b + 1) / (bands + 1));
        const double right = hzFromMel(melLow + (melHigh - melLow) * (b + 2) / (bands + 1));
        Band& band = filters[size_t(b)];
        bool started = false;
        for (size_t k = 0; k < bins; ++k) {
            const double hz = double(k) * sampleRate / double(fftSize);
            double w = 0;
            if (hz > left && hz < centre)
                w = (hz - left) / (centre - left);
            else if (hz >= centre && hz < right)
                w = (right - hz) / (right - centre);
            if (w > 0) {
                if (!started) {
                    band.firstBin = k;
                    started = true;
                }
                band.weights.resize(k - band.firstBin + 1, 0.0);
                band.weights.back() = w;
            }
        }
        // A band narrower than one bin takes the bin nearest its centre.
        if (!started) {
            band.firstBin = std::min(bins - 1, size_t(std::llround(centre * double(fftSize) / sampleRate)));
            band.weights = {1.0};
        }
    }

    // Power per bin such that a sine of amplitude A sums to A*A/4 over its bins at any rate.
    const double norm = energy * double(fftSize);
    std::vector<std::complex<double>> spectrum(fftSize);
    std::vector<double> power(bins);
    for (int f = 0; f < frames; ++f) {
        const qint64 start = qint64(f) * hop;
        std::fill(spectrum.begin(), spectrum.end(), std::complex<double>());
        for (qint64 i = 0; i < window; ++i) {
            const qint64 at = start + i;
            if (at >= 0 && at < count)
                spectrum[size_t(i)] = mono[at] * hann[size_t(i)];
        }
        fft(spectrum);
        for (size_t k = 0; k < bins; ++k)
            power[k] = std::norm(spectrum[k]) / norm;
        for (int b = 0; b < bands; ++b) {
            const Band& band = filters[size_t(b)];
            double sum = 0;
            for (size_t i = 0; i < band.weights.size(); ++i)
                sum += band.weights[i] * power[band.firstBin + i];
            out[size_t(f) * size_t(bands) + size_t(b)] = float(std::log(sum + floorPower));
        }
    }
    return out;
}

} // namespace LogMel
