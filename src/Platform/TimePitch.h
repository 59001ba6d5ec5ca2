#pragma once

#include <QtGlobal>

#include <functional>

// Offline time-stretch and pitch-shift of a whole sound (Rubber Band, R3 engine).
// The output has exactly outputLength(frames, rate) frames and lines up with the input
// (a transient at input time t comes out at t / rate).
namespace TimePitch {

constexpr double minimumRate = 0.25;
constexpr double maximumRate = 4.0;

// The playback rate the stretcher runs at: rate limited to 0.25 ... 4 (0.25 when not a number).
double clampRate(double rate);

// Frames produced for inputFrames at the given playback rate (2 plays twice as fast).
qint64 outputLength(qint64 inputFrames, double rate);

// Stretches `frames` frames of planar input (one array per channel) at the playback rate `rate`
// and shifts the pitch by `cents`, writing into planar output arrays that hold at least
// `outputCapacity` frames each. Output beyond outputCapacity is dropped. Returns the number of
// frames written, or -1 when the stretcher stopped producing output before its end. `progress`,
// when given, is called with the count of frames written so far each time more are written.
qint64 process(const float* const* input, int channels, qint64 frames, double sampleRate,
               double rate, double cents, float* const* output, qint64 outputCapacity,
               const std::function<void(qint64)>& progress = {});

} // namespace TimePitch
