#pragma once

#include "Platform/AudioBuffer.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class Clock;

// Where a player's PCM goes: a sound device, or a silent sink that keeps time by a Clock.
// The output pulls interleaved 32-bit float frames from its source as it needs them, on the thread
// the output lives on (the main thread for players).
class AudioOutput : public QObject {
    Q_OBJECT
public:
    // Fills up to `frames` interleaved frames and returns how many it wrote; fewer than asked (0
    // included) means the source has ended.
    using Source = std::function<qint64(float* interleaved, qint64 frames)>;

    ~AudioOutput() override;

    // Starts pulling from the source in this format; false when the output cannot play (no device,
    // a format the device refuses). A started output can be stopped and started again.
    virtual bool start(const AudioFormat& format, Source source) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Stops at once; nothing more is pulled and drained() is not emitted.
    virtual void stop() = 0;
    // Frames the output has played since the last start().
    virtual qint64 playedFrames() const = 0;

signals:
    // The source ended and everything it gave has been played.
    void drained();
};

// The default sound device through QAudioSink. start() fails at once when there is no device
// (on Linux, no PulseAudio server).
std::unique_ptr<AudioOutput> makeDeviceOutput();

// A silent output that plays in real time by a Clock: every tick it pulls the frames that the
// elapsed time calls for and counts them as played. With a ManualClock, tests drive playback by
// advancing the clock and never wait.
class ClockAudioOutput final : public AudioOutput {
    Q_OBJECT
public:
    explicit ClockAudioOutput(Clock& clock, int tickMs = 10);

    bool start(const AudioFormat& format, Source source) override;
    void pause() override;
    void resume() override;
    void stop() override;
    qint64 playedFrames() const override { return played_; }

    bool isRunning() const { return running_; }

private:
    void schedule();
    void tick(quint64 generation);

    Clock& clock_;
    int tickMs_;
    AudioFormat format_;
    Source source_;
    bool running_ = false;
    bool ended_ = false;
    quint64 generation_ = 0;
    qint64 anchorMs_ = 0;     // clock time of the last start or resume
    qint64 anchorFrames_ = 0; // frames played at that time
    qint64 played_ = 0;
    std::vector<float> scratch_;
};
