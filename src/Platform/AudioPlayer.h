#pragma once

#include "Platform/AudioBuffer.h"
#include "Platform/AudioOutput.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Plays one sound held in memory (decoded from a file, or a rendered buffer) through an
// AudioOutput, with its own position and level meters, like a metering audio player. Lives on the
// main thread. Loading decodes the whole file; decode() does that part on a background thread.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

    // Level of silence in dB, the floor of the meters.
    static constexpr float silenceDb = -160.0f;

    // Plays through outputs from the factory; the default factory when none is given.
    explicit AudioPlayer(QObject* parent = nullptr);
    explicit AudioPlayer(OutputFactory factory, QObject* parent = nullptr);
    ~AudioPlayer() override;

    // The factory that new players use when given none: the sound device unless replaced (tests
    // replace it with clock-driven outputs). An empty factory restores the device.
    static void setDefaultOutputFactory(OutputFactory factory);
    static OutputFactory defaultOutputFactory();

    // Decodes a local audio file into a buffer in its own format. Any thread.
    // Throws AudioFileError (or std::bad_alloc).
    static AudioBuffer decode(const QString& path);

    // Stops playback and holds the sound instead of the previous one. load() throws AudioFileError.
    void load(const QString& path);
    void setBuffer(AudioBuffer buffer);
    bool isLoaded() const { return buffer_.frameLength() > 0; }
    const AudioBuffer& buffer() const { return buffer_; }

    int numberOfChannels() const { return buffer_.channelCount(); }
    double duration() const;
    // Seconds from the start; setting it moves playback there (clamped to the sound).
    double currentTime() const;
    void setCurrentTime(double seconds);

    // 0 .. 1, applied to the samples sent out (the meters read the sound itself).
    float volume() const { return volume_; }
    void setVolume(float volume);

    bool isPlaying() const { return playing_; }
    // Starts or resumes playback from currentTime(); false when nothing is loaded or the output
    // would not start. Playing from the end starts again from the beginning.
    bool play();
    // Keeps the position.
    void pause();
    // Ends playback and releases the output; the position stays where it was.
    void stop();

    // Meters: updateMeters() measures the sound just played (since the previous update, at least
    // a short window), per channel, in dB full scale; silenceDb when not playing.
    void updateMeters();
    float peakPower(int channel) const;
    float averagePower(int channel) const;

signals:
    // Playback reached the end of the sound (not emitted by stop() or pause()). The position is
    // back at the start.
    void finished(bool successfully);
    void playingChanged(bool playing);

private:
    qint64 positionFrame() const;
    qint64 pull(float* interleaved, qint64 frames);
    void onDrained();
    void releaseOutput(bool insideOutputSignal = false);
    void setPlaying(bool playing);

    OutputFactory factory_;
    std::unique_ptr<AudioOutput> output_;
    AudioBuffer buffer_;
    float volume_ = 1.0f;
    bool playing_ = false;
    bool paused_ = false;
    qint64 startFrame_ = 0; // position when the output was started
    qint64 readFrame_ = 0;  // next frame the output will pull
    qint64 pausedFrame_ = 0;
    qint64 meteredFrame_ = 0;
    std::vector<float> peaks_;
    std::vector<float> averages_;
};
