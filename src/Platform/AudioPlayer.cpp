/*
 * Plays a sound held in memory as planar float by handing an output interleaved frames on request,
 * and keeps position, looping and level meters alongside. The sound is set directly, decoded on
 * the spot, made on the shared pool, or appended in blocks while it plays. Background results
 * return through a coroutine and are accepted only if their load number is still the current one.
 * Playing from a new position makes a new output, and the position is derived from how many frames
 * that output has played. The buffer and counters have no lock, so the player's calls and the
 * output's pulls must share one thread.
 */
#include "Platform/AudioPlayer.h"

#include "Platform/Async.h"
#include "Platform/AudioFile.h"

#include <QMutex>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QMutex factoryMutex;
AudioPlayer::OutputFactory& sharedFactory()
{
    static AudioPlayer::OutputFactory factory;
    return factory;
}

// Converts a linear amplitude to decibels with silenceDb as the floor: 1.0 gives 0 and 0.1 gives
// -20. Zero is caught first because its logarithm is minus infinity.
float toDb(double amplitude)
{
    if (amplitude <= 0)
        return AudioPlayer::silenceDb;
    return std::max(AudioPlayer::silenceDb, float(20.0 * std::log10(amplitude)));
}

// Gives a sound's samples back on the shared pool: unmapping a long one (a quarter of an hour is
// hundreds of megabytes) holds a busy machine's main thread for a noticeable while.
void freeInBackground(AudioBuffer buffer)
{
    if (buffer.frameCapacity() <= 0)
        return;
    // The assignment inside the job releases the memory on the worker, wherever the closure itself
    // is destroyed later.
    auto freeing = Async::run([buffer = std::move(buffer)]() mutable { buffer = AudioBuffer(); });
    Q_UNUSED(freeing);
}

} // namespace

AudioPlayer::AudioPlayer(QObject* parent)
    : AudioPlayer(OutputFactory{}, parent)
{
}

AudioPlayer::AudioPlayer(OutputFactory factory, QObject* parent)
    : QObject(parent)
    , factory_(factory ? std::move(factory) : defaultOutputFactory())
{
}

AudioPlayer::~AudioPlayer()
{
    if (output_) {
        // No drained() may reach a player under destruction, and the output's source holds a
        // pointer to it, so the pulling has to end too.
        output_->disconnect(this);
        output_->stop();
    }
}

void AudioPlayer::setDefaultOutputFactory(OutputFactory factory)
{
    QMutexLocker lock(&factoryMutex);
    sharedFactory() = std::move(factory);
}

AudioPlayer::OutputFactory AudioPlayer::defaultOutputFactory()
{
    QMutexLocker lock(&factoryMutex);
    if (sharedFactory())
        return sharedFactory();
    return [] { return makeDeviceOutput(); };
}

AudioBuffer AudioPlayer::decode(const QString& path)
{
    AudioFile file(path);
    return file.readRange(0, file.length());
}

void AudioPlayer::load(const QString& path)
{
    setBuffer(decode(path));
}

void AudioPlayer::setBuffer(AudioBuffer buffer)
{
    // Must come before the buffer changes, because a running output reads from it.
    stop();
    // Makes a background load still under way outdated, so its result is dropped on arrival.
    ++loadGeneration_;
    loading_ = false;
    growing_ = false;
    loadError_.clear();
    replaceBuffer(std::move(buffer));
    pausedFrame_ = 0;
    meteredFrame_ = 0;
    peaks_.assign(size_t(std::max(0, buffer_.channelCount())), silenceDb);
    averages_ = peaks_;
}

void AudioPlayer::beginGrowing(const AudioFormat& format, qint64 capacity)
{
    AudioBuffer empty = AudioBuffer::unset(format, std::max<qint64>(1, capacity));
    empty.setFrameLength(0);
    setBuffer(std::move(empty));
    // Set last because setBuffer() clears it.
    growing_ = true;
}

void AudioPlayer::append(const AudioBuffer& source, qint64 first, qint64 count)
{
    if (!growing_ || count <= 0 || source.channelCount() != buffer_.channelCount())
        return;
    const qint64 length = buffer_.frameLength();
    if (length + count > buffer_.frameCapacity()) {
        // At least doubling keeps repeated appends from copying everything each time: with 900
        // frames held in a capacity of 1000, adding 300 makes room for 2000.
        AudioBuffer larger = AudioBuffer::unset(buffer_.format(), std::max(length + count, 2 * buffer_.frameCapacity()));
        for (int c = 0; c < buffer_.channelCount(); ++c)
            std::copy_n(buffer_.channel(c), length, larger.channel(c));
        larger.setFrameLength(length);
        buffer_ = std::move(larger);
    }
    for (int c = 0; c < buffer_.channelCount(); ++c)
        std::copy_n(source.channel(c) + first, count, buffer_.channel(c) + length);
    buffer_.setFrameLength(length + count);
}

void AudioPlayer::finishGrowing()
{
    // From now on pull() treats the last held frame as the end instead of filling in silence.
    growing_ = false;
}

AudioBuffer AudioPlayer::takeBuffer()
{
    stop();
    ++loadGeneration_;
    loading_ = false;
    growing_ = false;
    // The sound goes to the caller, so unlike in replaceBuffer() it isn't freed on the pool.
    AudioBuffer taken = std::move(buffer_);
    buffer_ = AudioBuffer();
    pausedFrame_ = 0;
    meteredFrame_ = 0;
    peaks_.clear();
    averages_.clear();
    return taken;
}

void AudioPlayer::replaceBuffer(AudioBuffer next)
{
    freeInBackground(std::exchange(buffer_, std::move(next)));
}

void AudioPlayer::loadInBackground(const QString& path)
{
    loadInBackground([path] { return decode(path); });
}

void AudioPlayer::loadInBackground(std::function<AudioBuffer()> make)
{
    stop();
    growing_ = false;
    replaceBuffer(AudioBuffer());
    pausedFrame_ = 0;
    meteredFrame_ = 0;
    peaks_.clear();
    averages_.clear();
    loadError_.clear();
    loading_ = true;
    pendingSeconds_ = 0;
    // Until this load lands, playing_ records only the wish to play and pendingSeconds_ the wanted
    // position.
    decodeInBackground(std::move(make), ++loadGeneration_);
}

QCoro::Task<> AudioPlayer::decodeInBackground(std::function<AudioBuffer()> make, quint64 generation)
{
    QPointer self(this);
    // The sound crosses to this thread by pointer and is moved out here: awaiting the buffer itself
    // would copy it, and a copy of a long sound holds the window, and a quit, for seconds.
    std::shared_ptr<AudioBuffer> decoded;
    QString failure;
    try {
        auto job = Async::run([make = std::move(make)] { return std::make_shared<AudioBuffer>(make()); });
        decoded = co_await job;
    } catch (const UserFacingError& error) {
        failure = error.sentence();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The player must be checked first, as it may have been destroyed during the wait and its
    // members can't be read then.
    if (!self || generation != loadGeneration_) {
        // Replaced by a newer load, or the player is gone: nobody will hear this one.
        if (decoded)
            freeInBackground(std::move(*decoded));
        co_return;
    }
    loading_ = false;
    if (!decoded || decoded->frameLength() <= 0) {
        loadError_ = failure.isEmpty() ? QStringLiteral("The file has no sound to play.") : failure;
        setPlaying(false);
        emit loadFailed(loadError_);
        co_return;
    }
    const bool wanted = playing_;
    // Cleared without a signal so that startOutput() finds playback stopped and can announce it.
    // If the output fails, listeners who heard of playing during the load are told by hand below.
    playing_ = false;
    replaceBuffer(std::move(*decoded));
    peaks_.assign(size_t(std::max(0, buffer_.channelCount())), silenceDb);
    averages_ = peaks_;
    // A seek made during loading is applied now that the rate is known: 2.5 seconds at 48000 Hz is
    // frame 120000, or the end if the sound is shorter.
    pausedFrame_ = std::clamp<qint64>(qint64(std::llround(pendingSeconds_ * buffer_.sampleRate())), 0,
                                      buffer_.frameLength());
    meteredFrame_ = pausedFrame_;
    if (wanted && !startOutput(pausedFrame_ >= buffer_.frameLength() ? 0 : pausedFrame_))
        emit playingChanged(false);
    emit loaded();
}

double AudioPlayer::duration() const
{
    return buffer_.sampleRate() > 0 ? buffer_.duration() : 0.0;
}

qint64 AudioPlayer::positionFrame() const
{
    if (output_ && (playing_ || paused_)) {
        const qint64 length = buffer_.frameLength();
        // Silence given while waiting for more sound was played but is no progress through it.
        qint64 frame = startFrame_ + std::max<qint64>(0, output_->playedFrames() - starved_);
        // Wraps are counted when frames are pulled, ahead of what is heard, so only those already
        // played are taken off. With 1000 frames and 2 wraps, frame 2300 becomes 300; with 1 wrap
        // pulled ahead, frame 900 stays 900.
        if (wraps_ > 0 && length > 0)
            frame -= std::min(wraps_, frame / length) * length;
        return std::min(frame, length);
    }
    return pausedFrame_;
}

double AudioPlayer::currentTime() const
{
    if (loading_)
        return pendingSeconds_;
    if (buffer_.sampleRate() <= 0)
        return 0;
    return double(positionFrame()) / buffer_.sampleRate();
}

void AudioPlayer::setNumberOfLoops(int loops)
{
    // Zero plays once, a positive number repeats that many times and a negative one repeats
    // without end. A change applies to the current playback as well.
    numberOfLoops_ = loops;
    loopsLeft_ = loops;
}

void AudioPlayer::setCurrentTime(double seconds)
{
    if (loading_) {
        pendingSeconds_ = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
        return;
    }
    if (!isLoaded())
        return;
    const bool wasPlaying = playing_;
    releaseOutput();
    paused_ = false;
    const double frame = std::isfinite(seconds) ? seconds * buffer_.sampleRate() : 0.0;
    pausedFrame_ = std::clamp<qint64>(qint64(std::llround(std::max(0.0, frame))), 0, buffer_.frameLength());
    meteredFrame_ = pausedFrame_;
    if (wasPlaying) {
        // play() returns at once while playing_ is set, so a seek during playback is seen by
        // listeners as a stop followed by a start.
        setPlaying(false);
        play();
    }
}

void AudioPlayer::setVolume(float volume)
{
    // Read during each pull, so a change is heard once the frames already handed over have played.
    volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
}

bool AudioPlayer::play()
{
    if (loading_) {
        setPlaying(true);
        return true;
    }
    if (!isLoaded())
        return false;
    if (playing_)
        return true;
    // Resuming the same output keeps the frames it has already pulled; a new one would need the
    // position set up again.
    if (paused_ && output_) {
        output_->resume();
        paused_ = false;
        setPlaying(true);
        return true;
    }
    releaseOutput();
    paused_ = false;
    qint64 frame = pausedFrame_;
    if (frame >= buffer_.frameLength())
        frame = 0;
    return startOutput(frame);
}

bool AudioPlayer::startOutput(qint64 frame)
{
    output_ = factory_ ? factory_() : nullptr;
    if (!output_)
        return false;
    // The counters are set before start(), since an output may pull from within it.
    startFrame_ = frame;
    readFrame_ = frame;
    meteredFrame_ = frame;
    loopsLeft_ = numberOfLoops_;
    wraps_ = 0;
    starved_ = 0;
    connect(output_.get(), &AudioOutput::drained, this, &AudioPlayer::onDrained);
    const bool started =
        output_->start(buffer_.format(), [this](float* interleaved, qint64 frames) { return pull(interleaved, frames); });
    if (!started) {
        releaseOutput();
        pausedFrame_ = frame;
        return false;
    }
    setPlaying(true);
    return true;
}

void AudioPlayer::pause()
{
    if (loading_) {
        setPlaying(false);
        return;
    }
    if (!playing_)
        return;
    // A clock output may emit drained() from this call, and onDrained() then clears output_.
    output_->pause();
    if (!output_) // it ran out while catching up, and finished
        return;
    pausedFrame_ = positionFrame();
    paused_ = true;
    setPlaying(false);
}

void AudioPlayer::stop()
{
    // Read while the output still exists, as it holds the played count. The position survives, so
    // play() goes on from here.
    pausedFrame_ = positionFrame();
    releaseOutput();
    paused_ = false;
    setPlaying(false);
}

qint64 AudioPlayer::pull(float* interleaved, qint64 frames)
{
    const int channels = buffer_.channelCount();
    const qint64 length = buffer_.frameLength();
    qint64 written = 0;
    while (written < frames) {
        if (readFrame_ >= length && growing_) {
            // The rest has not arrived: hold the place with silence rather than end.
            const qint64 silence = frames - written;
            std::fill_n(interleaved + written * channels, silence * channels, 0.0f);
            starved_ += silence;
            written += silence;
            break;
        }
        if (readFrame_ >= length) {
            // An empty sound has to end even when looping, or this loop would never advance.
            if (loopsLeft_ == 0 || length <= 0)
                break;
            if (loopsLeft_ > 0)
                --loopsLeft_;
            readFrame_ = 0;
            ++wraps_;
        }
        const qint64 count = std::min(length - readFrame_, frames - written);
        for (int c = 0; c < channels; ++c) {
            const float* source = buffer_.channel(c) + readFrame_;
            float* target = interleaved + written * channels + c;
            // Interleaves one channel: in stereo, frame 3 of channel 1 lands 7 floats after the
            // start.
            for (qint64 i = 0; i < count; ++i)
                target[i * channels] = source[i] * volume_;
        }
        readFrame_ += count;
        written += count;
    }
    return written;
}

void AudioPlayer::onDrained()
{
    // Runs inside the output's own signal, so the output is let go now but deleted only later.
    releaseOutput(true);
    paused_ = false;
    pausedFrame_ = 0;
    meteredFrame_ = 0;
    setPlaying(false);
    emit finished(true);
}

void AudioPlayer::releaseOutput(bool insideOutputSignal)
{
    if (!output_)
        return;
    output_->disconnect(this);
    output_->stop();
    if (insideOutputSignal)
        output_.release()->deleteLater(); // let it unwind from its signal first
    else
        output_.reset();
}

void AudioPlayer::setPlaying(bool playing)
{
    if (playing_ == playing)
        return;
    playing_ = playing;
    emit playingChanged(playing);
}

void AudioPlayer::updateMeters()
{
    const int channels = buffer_.channelCount();
    peaks_.assign(size_t(std::max(0, channels)), silenceDb);
    averages_ = peaks_;
    if (!playing_ || channels <= 0)
        return;

    const qint64 end = positionFrame();
    // The window runs from the last metered frame to the current one, within limits: at 48000 Hz
    // at least 480 frames and at most 24000. At low rates the minimum is 256.
    const qint64 shortest = std::max<qint64>(256, qint64(buffer_.sampleRate() * 0.01));
    const qint64 longest = std::max<qint64>(shortest, qint64(buffer_.sampleRate() * 0.5));
    qint64 start = meteredFrame_;
    // Also covers a loop or a jump back, where end lies before start: from frame 47000 to 120 the
    // window becomes 0 to 120.
    if (end - start < shortest)
        start = end - shortest;
    if (end - start > longest)
        start = end - longest;
    start = std::max<qint64>(0, start);
    meteredFrame_ = end;
    if (end <= start)
        return;

    for (int c = 0; c < channels; ++c) {
        const float* samples = buffer_.channel(c);
        double peak = 0;
        double sum = 0;
        for (qint64 i = start; i < end; ++i) {
            // Levels come from the stored samples, so the volume doesn't affect them.
            const double s = std::abs(double(samples[i]));
            peak = std::max(peak, s);
            sum += s * s;
        }
        peaks_[size_t(c)] = toDb(peak);
        averages_[size_t(c)] = toDb(std::sqrt(sum / double(end - start)));
    }
}

float AudioPlayer::peakPower(int channel) const
{
    // Gives the value of the last updateMeters(); a channel out of range, or a player with no
    // sound yet, reads as silence.
    return channel >= 0 && size_t(channel) < peaks_.size() ? peaks_[size_t(channel)] : silenceDb;
}

float AudioPlayer::averagePower(int channel) const
{
    return channel >= 0 && size_t(channel) < averages_.size() ? averages_[size_t(channel)] : silenceDb;
}
