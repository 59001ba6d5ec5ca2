/*
 * Plays interleaved float frames pulled from a source callback, either through the default sound
 * device or silently at the pace of a Clock. Both outputs begin start() by stopping what ran
 * before, and both take a short answer from the source as its end, which leads to drained(). The
 * device path puts a sequential QIODevice between the sink and the source and waits for the sink
 * to go idle before it reports the end. The clock path re-arms a one-shot timer and numbers its
 * runs, so that a timer left from an earlier run does nothing.
 */
#include "Platform/AudioOutput.h"

#include "Platform/Clock.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>

#include <algorithm>
#include <cmath>

AudioOutput::~AudioOutput() = default;

namespace {

// The sink reads PCM from this device, which asks the player's source for it.
class PullDevice final : public QIODevice {
public:
    PullDevice(AudioOutput::Source source, int channels)
        : source_(std::move(source))
        , channels_(channels)
    {
    }

    bool isSequential() const override { return true; }
    bool ended() const { return ended_; }

protected:
    // Serves whole frames only: for stereo a frame is 8 bytes, so a request for 4100 bytes asks
    // the source for 512 frames and returns at most 4096 bytes. A request smaller than one frame
    // returns 0 without marking the end.
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (ended_)
            return 0;
        const qint64 frameBytes = qint64(sizeof(float)) * channels_;
        const qint64 frames = maxSize / frameBytes;
        if (frames <= 0)
            return 0;
        const qint64 got = source_(reinterpret_cast<float*>(data), frames);
        // Once set, this keeps the source from being called again, however often the sink still
        // asks.
        if (got < frames)
            ended_ = true;
        return std::max<qint64>(0, got) * frameBytes;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    AudioOutput::Source source_;
    int channels_;
    bool ended_ = false;
};

class DeviceOutput final : public AudioOutput {
public:
    bool start(const AudioFormat& format, Source source) override
    {
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || !format.isValid())
            return false;
        QAudioFormat audioFormat;
        audioFormat.setSampleRate(int(std::lround(format.sampleRate)));
        audioFormat.setChannelCount(format.channels);
        audioFormat.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(audioFormat))
            return false;

        sampleRate_ = audioFormat.sampleRate();
        device_ = std::make_unique<PullDevice>(std::move(source), format.channels);
        device_->open(QIODevice::ReadOnly);
        sink_ = std::make_unique<QAudioSink>(device, audioFormat);
        QObject::connect(sink_.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            // Idle alone can also mean that data came too slowly, so the source must have ended as
            // well. Stopping the sink signals again, and the guard covers this object being
            // deleted meanwhile.
            if (state == QAudio::IdleState && device_ && device_->ended()) {
                QPointer<DeviceOutput> self(this);
                sink_->stop();
                if (self)
                    emit drained();
            }
        });
        sink_->start(device_.get());
        if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
            stop();
            return false;
        }
        return true;
    }

    void pause() override
    {
        if (sink_)
            sink_->suspend();
    }

    void resume() override
    {
        if (sink_)
            sink_->resume();
    }

    void stop() override
    {
        // Deferred: stop() may run inside the sink's own state signal.
        if (sink_) {
            // Disconnecting first keeps the state change caused by the stop from reaching the
            // handler and emitting drained().
            sink_->disconnect(this);
            sink_->stop();
            sink_.release()->deleteLater();
        }
        if (device_)
            device_.release()->deleteLater();
    }

    qint64 playedFrames() const override
    {
        if (!sink_)
            return 0;
        // Uses the rounded rate the sink was opened with: 500000 microseconds at 48000 Hz are
        // 24000 frames.
        return sink_->processedUSecs() * sampleRate_ / 1000000;
    }

    ~DeviceOutput() override { stop(); }

private:
    std::unique_ptr<PullDevice> device_;
    std::unique_ptr<QAudioSink> sink_;
    qint64 sampleRate_ = 0;
};

} // namespace

std::unique_ptr<AudioOutput> makeDeviceOutput()
{
    return std::make_unique<DeviceOutput>();
}

// ClockAudioOutput -------------------------------------------------------------------------------

ClockAudioOutput::ClockAudioOutput(Clock& clock, int tickMs)
    : clock_(clock)
    , tickMs_(std::max(1, tickMs))
{
}

bool ClockAudioOutput::start(const AudioFormat& format, Source source)
{
    stop();
    if (!format.isValid())
        return false;
    format_ = format;
    source_ = std::move(source);
    played_ = 0;
    ended_ = false;
    running_ = true;
    anchorMs_ = clock_.nowMs();
    anchorFrames_ = 0;
    schedule();
    return true;
}

void ClockAudioOutput::pause()
{
    if (!running_)
        return;
    // Catches up to the present before freezing the count. This may reach the source's end and
    // emit drained() from inside pause(); otherwise it arms another timer, which the new
    // generation below cancels.
    tick(generation_);
    running_ = false;
    ++generation_;
}

void ClockAudioOutput::resume()
{
    if (running_ || ended_ || !source_)
        return;
    running_ = true;
    // A fresh anchor keeps the time spent paused from counting as playback.
    anchorMs_ = clock_.nowMs();
    anchorFrames_ = played_;
    schedule();
}

void ClockAudioOutput::stop()
{
    running_ = false;
    ++generation_;
    source_ = nullptr;
}

void ClockAudioOutput::schedule()
{
    const quint64 generation = generation_;
    clock_.singleShot(tickMs_, this, [this, generation] { tick(generation); });
}

void ClockAudioOutput::tick(quint64 generation)
{
    if (generation != generation_ || !running_ || !source_)
        return;
    const qint64 elapsed = clock_.nowMs() - anchorMs_;
    // Counts from the anchor instead of adding up ticks, so rounding doesn't accumulate. At 44100
    // Hz, 15 ms makes 661 frames due; at 25 ms 1102 are due, so that tick pulls 441.
    const qint64 due = anchorFrames_ + qint64(double(elapsed) * format_.sampleRate / 1000.0);
    const qint64 wanted = due - played_;
    if (wanted > 0) {
        scratch_.resize(size_t(wanted) * size_t(format_.channels));
        const qint64 got = std::clamp<qint64>(source_(scratch_.data(), wanted), 0, wanted);
        played_ += got;
        if (got < wanted) {
            // The state is settled before the signal, since a listener may call stop() or start()
            // from it.
            ended_ = true;
            running_ = false;
            ++generation_;
            emit drained();
            return;
        }
    }
    schedule();
}
