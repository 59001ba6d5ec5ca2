#pragma once

#include "Platform/AudioBuffer.h"
#include "Platform/AudioOutput.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

// Plays one sound held in memory (decoded from a file, or a rendered buffer) through an
// AudioOutput, with its own position and level meters, like a metering audio player. Lives on the
// main thread. load() decodes the whole file at once; loadInBackground() decodes it on the shared
// pool and keeps a play() asked for meanwhile until the sound is there.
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
    // Stops playback and decodes the file on a background thread; the sound (or the failure)
    // arrives later with loaded() or loadFailed(). Meanwhile play() and setCurrentTime() are kept
    // and take effect once the sound is there. A load started meanwhile replaces this one, whose
    // sound is then dropped unheard.
    void loadInBackground(const QString& path);
    // The same with the sound made by `make` on the shared pool (it must touch no model and may
    // throw like decode()). The buffer `make` returns is the one the player holds: its samples
    // are moved, never copied, on their way here.
    void loadInBackground(std::function<AudioBuffer()> make);
    bool isLoaded() const { return buffer_.frameLength() > 0; }
    bool isLoading() const { return loading_; }
    // Stops, drops a background load and hands the sound over, leaving the player empty (so a
    // large sound can be freed off the main thread).
    AudioBuffer takeBuffer();
    // A sound that arrives in pieces while it plays (a render still running): stops, and holds an
    // empty sound of this format with room for `capacity` frames. append() adds frames at the end;
    // playback that reaches the last frame before finishGrowing() plays silence there and resumes
    // with the next frames, without counting the silence in currentTime(). Looping and the end of
    // playback wait for finishGrowing().
    void beginGrowing(const AudioFormat& format, qint64 capacity);
    // Frames first .. first+count-1 of `source` (of the format given to beginGrowing()).
    void append(const AudioBuffer& source, qint64 first, qint64 count);
    void finishGrowing();
    bool isGrowing() const { return growing_; }
    // The sentence of the last failed background load; cleared by every load.
    const QString& loadError() const { return loadError_; }
    const AudioBuffer& buffer() const { return buffer_; }

    int numberOfChannels() const { return buffer_.channelCount(); }
    double duration() const;
    // Seconds from the start; setting it moves playback there (clamped to the sound).
    double currentTime() const;
    void setCurrentTime(double seconds);

    // 0 .. 1, applied to the samples sent out (the meters read the sound itself).
    float volume() const { return volume_; }
    void setVolume(float volume);

    // Extra passes after the first: 0 plays once, n plays n + 1 times, a negative count loops until
    // stopped. Takes effect at once, also while playing.
    int numberOfLoops() const { return numberOfLoops_; }
    void setNumberOfLoops(int loops);

    // True from a successful play() until stop(), pause() or the end, also while a background
    // load that play() waits for runs.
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
    // A background load ended.
    void loaded();
    void loadFailed(const QString& sentence);

private:
    qint64 positionFrame() const;
    qint64 pull(float* interleaved, qint64 frames);
    void onDrained();
    void releaseOutput(bool insideOutputSignal = false);
    void setPlaying(bool playing);
    bool startOutput(qint64 frame);
    QCoro::Task<> decodeInBackground(std::function<AudioBuffer()> make, quint64 generation);
    // Holds `next` in place of the sound held until now, which is freed off the main thread.
    void replaceBuffer(AudioBuffer next);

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
    int numberOfLoops_ = 0;
    int loopsLeft_ = 0;     // passes still to play after the current one
    qint64 wraps_ = 0;      // times the source went back to the start since the output started
    bool loading_ = false;
    bool growing_ = false;
    qint64 starved_ = 0; // silent frames sent while a growing sound had nothing more yet
    quint64 loadGeneration_ = 0;
    double pendingSeconds_ = 0; // position asked for while loading
    QString loadError_;
    std::vector<float> peaks_;
    std::vector<float> averages_;
};
