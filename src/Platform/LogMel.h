#pragma once

#include <QtGlobal>

#include <vector>

// A log-mel spectrogram of mono audio, the front end of the audio-tagging classifier.
//
// Frames are 25 ms Hann windows every 10 ms, the first one starting at the first sample; samples
// past the end count as silence. Each frame's power spectrum is normalised by the window energy and FFT size,
// so the figures do not depend on the sample rate, and summed into triangular mel bands (HTK mel
// scale) between fMin and fMax. A value is the natural logarithm of the band power plus 1e-10.
namespace LogMel {

struct Settings {
    int melBands = 64;
    int frames = 100;
    double fMin = 50.0;
    double fMax = 8000.0;
    double windowSeconds = 0.025;
    double hopSeconds = 0.010;

    bool operator==(const Settings&) const = default;
};

// frames x melBands values, row by row (frame 0's bands first). fMax is lowered to the Nyquist
// frequency when the sample rate is too low for it. A rate below 1 Hz, or settings without bands
// or frames, give all values at log(1e-10).
std::vector<float> compute(const float* mono, qint64 count, double sampleRate, const Settings& settings = {});

double melFromHz(double hz);
double hzFromMel(double mel);

} // namespace LogMel
