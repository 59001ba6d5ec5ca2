#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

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

// The same time-stretch and pitch-shift a block at a time, for listening: Rubber Band's real-time
// mode, which gives its first output after a few thousand frames of input, where process() (the
// offline mode) works through its analysis of the input before its first output. Given the whole
// input, the output has exactly outputLength(frames, rate) frames and lines up with it as
// process()'s does, but is not process()'s sample for sample: what is kept or saved comes from
// process().
class Stream {
public:
    // Writes into planar output arrays (one per channel) that hold at least `outputCapacity` frames
    // each; output beyond it is dropped. `progress`, when given, is called with the count of frames
    // written so far each time more are written.
    Stream(int channels, double sampleRate, double rate, double cents, float* const* output, qint64 outputCapacity,
           std::function<void(qint64)> progress = {});
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Feeds the next `frames` frames of planar input; what comes out is written at once.
    void push(const float* const* input, qint64 frames);
    // Ends the input: the rest of the output is written, padded with silence or cut to
    // outputLength() of all the frames pushed. Returns the frames written, or -1 when the stretcher
    // stopped producing output before its end.
    qint64 finish();

    qint64 written() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace TimePitch
