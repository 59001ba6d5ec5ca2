/*
 * Computes a grid of log band powers from mono samples. compute() first derives the window, the
 * FFT size and the mel filters, which are the same for every frame, then per frame fills the FFT
 * input, runs it, normalises the bin powers and sums them into bands. RealFft owns the FFmpeg
 * context and both buffers for the length of one call. The output starts out filled with the value
 * of silence, so an early return is already a complete result.
 */
#include "Platform/LogMel.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace LogMel {

namespace {

// Added before the logarithm so that silence gives a finite value, about -23.03.
constexpr double floorPower = 1e-10;

// FFmpeg's real-input FFT of one size, with its aligned input and output arrays.
class RealFft {
public:
    explicit RealFft(size_t size)
        : size_(size)
    {
        const float scale = 1.0f;
        if (av_tx_init(&context_, &transform_, AV_TX_FLOAT_RDFT, 0, int(size), &scale, 0) < 0 || !context_)
            throw std::bad_alloc();
        input_ = static_cast<float*>(av_malloc(size * sizeof(float)));
        output_ = static_cast<AVComplexFloat*>(av_malloc((size / 2 + 1) * sizeof(AVComplexFloat)));
        if (!input_ || !output_) {
            // A constructor that throws gets no destructor call, so what was already allocated is
            // freed here.
            release();
            throw std::bad_alloc();
        }
    }
    ~RealFft() { release(); }
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    float* input() { return input_; }
    // The first size/2 + 1 bins of the input's spectrum.
    const AVComplexFloat* run()
    {
        transform_(context_, output_, input_, sizeof(float));
        return output_;
    }
    size_t size() const { return size_; }

private:
    // The FFmpeg calls accept null and reset the pointers, so this also works on a partly built
    // object.
    void release()
    {
        av_tx_uninit(&context_);
        av_freep(&input_);
        av_freep(&output_);
    }

    size_t size_;
    AVTXContext* context_ = nullptr;
    av_tx_fn transform_ = nullptr;
    float* input_ = nullptr;
    AVComplexFloat* output_ = nullptr;
};

// Weights for consecutive bins: weights[i] belongs to bin firstBin + i.
struct Band {
    size_t firstBin = 0;
    std::vector<double> weights;
};

} // namespace

// The scale is close to linear at the low end and logarithmic above: 1000 Hz is about 1000 mel,
// 8000 Hz about 2840.
double melFromHz(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double hzFromMel(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

std::vector<float> compute(const float* mono, qint64 count, double sampleRate, const Settings& settings)
{
    const int bands = std::max(settings.melBands, 0);
    const int frames = std::max(settings.frames, 0);
    std::vector<float> out(size_t(bands) * size_t(frames), float(std::log(floorPower)));
    // Written as a negated comparison so that a NaN rate is caught too.
    if (bands == 0 || frames == 0 || !(sampleRate >= 1.0) || settings.windowSeconds <= 0)
        return out;

    // At 16000 Hz the default settings give a window of 400 samples, a hop of 160, an FFT of 512
    // and 257 bins. The minimum hop of 1 keeps the frames moving forward.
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
    // Clamped after fMax has been lowered, so the range cannot turn upside down at low rates.
    const double fMin = std::clamp(settings.fMin, 0.0, fMax);
    const double melLow = melFromHz(fMin);
    const double melHigh = melFromHz(fMax);
    std::vector<Band> filters(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b) {
        // The bands share bands + 2 edges evenly spaced in mel. Band b runs from edge b to edge b
        // + 2 and peaks at b + 1, where the next band begins.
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
                // Grows the list up to bin k, which keeps its index in step with firstBin.
                band.weights.resize(k - band.firstBin + 1, 0.0);
                band.weights.back() = w;
            }
        }
        // A band narrower than one bin takes the bin nearest its centre.
        if (!started) {
            // At 16000 Hz and an FFT of 512 the bins are 31.25 Hz apart, so a centre of 100 Hz
            // falls at 3.2 and takes bin 3. Without this the band would stay at the floor whatever
            // the sound.
            band.firstBin = std::min(bins - 1, size_t(std::llround(centre * double(fftSize) / sampleRate)));
            band.weights = {1.0};
        }
    }

    // Power per bin such that a sine of amplitude A sums to A*A/4 over its bins at any rate.
    const double norm = energy * double(fftSize);
    RealFft fft(fftSize);
    float* frame = fft.input();
    std::vector<double> power(bins);
    for (int f = 0; f < frames; ++f) {
        const qint64 start = qint64(f) * hop;
        // Clears the previous frame, pads the window up to the FFT size and leaves silence
        // wherever the audio has ended.
        std::fill(frame, frame + fftSize, 0.0f);
        for (qint64 i = 0; i < window; ++i) {
            const qint64 at = start + i;
            if (at >= 0 && at < count)
                frame[i] = float(mono[at] * hann[size_t(i)]);
        }
        const AVComplexFloat* spectrum = fft.run();
        for (size_t k = 0; k < bins; ++k)
            power[k] = (double(spectrum[k].re) * spectrum[k].re + double(spectrum[k].im) * spectrum[k].im) / norm;
        for (int b = 0; b < bands; ++b) {
            const Band& band = filters[size_t(b)];
            double sum = 0;
            for (size_t i = 0; i < band.weights.size(); ++i)
                sum += band.weights[i] * power[band.firstBin + i];
            // Row by row: with 64 bands, frame 2 and band 5 land at index 133.
            out[size_t(f) * size_t(bands) + size_t(b)] = float(std::log(sum + floorPower));
        }
    }
    return out;
}

} // namespace LogMel
