/*
 * Chooses the classifier that the program shares and cuts a stream into overlapping windows for
 * it. analyze() appends frames to pending_, and emitReadyWindows() classifies every whole window
 * and drops the frames no later one needs; complete() handles the tail. Positions are absolute
 * stream frames: pending_ holds base_ up to, but not including, end_. An exception derived from
 * std::exception sets failed_, after which no more windows run. engineLock guards only the shared
 * engine pointer; an analyzer has no lock of its own, so calls on one must not overlap.
 */
#include "Platform/SoundClassifierEngine.h"

#include "Platform/HeuristicSoundClassifier.h"
#include "Platform/LongWork.h"
#include "Platform/OnnxSoundClassifier.h"
#include "Platform/UserDefaults.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

std::mutex engineLock;
std::shared_ptr<SoundClassifierEngine> engineOfRun;

} // namespace

std::shared_ptr<SoundClassifierEngine> SoundClassifierEngine::current()
{
    // Held while the engine loads, so that simultaneous first callers wait and share one engine.
    // The mutex is not recursive: nothing reached from fromSettings() may call current() or
    // setCurrent().
    std::lock_guard guard(engineLock);
    if (!engineOfRun)
        engineOfRun = fromSettings(UserDefaults::standard());
    return engineOfRun;
}

void SoundClassifierEngine::setCurrent(std::shared_ptr<SoundClassifierEngine> engine)
{
    // current() hands out shared pointers, so an analyzer still using the earlier engine keeps it
    // alive after the swap.
    std::lock_guard guard(engineLock);
    engineOfRun = std::move(engine);
}

std::shared_ptr<SoundClassifierEngine> SoundClassifierEngine::fromSettings(const UserDefaults& defaults)
{
    const QString model = defaults.string(QStringLiteral("classifierModelPath")).valueOr({});
    const QString labels = defaults.string(QStringLiteral("classifierLabelsPath")).valueOr({});
    // With only one of the two paths set, the heuristic is chosen without a warning; a model that
    // fails to load is logged first.
    if (!model.isEmpty() && !labels.isEmpty()) {
        QString error;
        if (auto onnx = OnnxSoundClassifier::load(model, labels, &error))
            return onnx;
        qWarning().noquote() << "Sound classifier model not used:" << error;
    }
    return std::make_shared<HeuristicSoundClassifier>();
}

SoundStreamAnalyzer::SoundStreamAnalyzer(const AudioFormat& format, std::shared_ptr<SoundClassifierEngine> engine,
                                         double windowSeconds, double overlap)
    : format_(format)
    , engine_(std::move(engine))
{
    if (format_.isValid()) {
        window_ = std::max<qint64>(1, qint64(std::llround(windowSeconds * format_.sampleRate)));
        const double step = std::clamp(1.0 - overlap, 0.0, 1.0);
        // An overlap of 1 or more gives a step of 0, and the floor of one frame keeps the loop in
        // emitReadyWindows() moving forward. With the defaults at 48000 Hz the window is 48000
        // frames and the hop 24000.
        hop_ = std::max<qint64>(1, qint64(std::llround(double(window_) * step)));
    }
    pending_.resize(size_t(std::max(format_.channels, 0)));
}

// Null channels append silence. Every channel grows by the same count, which keeps each vector's
// length equal to end_ - base_.
void SoundStreamAnalyzer::append(const float* const* channels, qint64 frames)
{
    for (size_t c = 0; c < pending_.size(); ++c) {
        auto& dst = pending_[c];
        if (channels)
            dst.insert(dst.end(), channels[c], channels[c] + frames);
        else
            dst.insert(dst.end(), size_t(frames), 0.0f);
    }
    end_ += frames;
}

void SoundStreamAnalyzer::analyze(const AudioBuffer& buffer, qint64 framePosition)
{
    if (completed_ || failed_ || !format_.isValid() || buffer.channelCount() != format_.channels)
        return;
    if (framePosition > end_)
        append(nullptr, framePosition - end_);
    // With end_ at 1000, a buffer of 512 frames at position 800 skips 200 and adds 312. After a
    // gap was filled above, end_ equals framePosition and nothing is skipped.
    const qint64 skip = std::max<qint64>(0, end_ - framePosition);
    const qint64 frames = buffer.frameLength() - skip;
    if (frames <= 0)
        return;
    std::vector<const float*> channels(size_t(format_.channels));
    for (int c = 0; c < format_.channels; ++c)
        channels[size_t(c)] = buffer.channel(c) + skip;
    append(channels.data(), frames);
    emitReadyWindows();
}

void SoundStreamAnalyzer::runWindow(qint64 start)
{
    AudioBuffer window(format_, window_);
    window.setFrameLength(window_);
    for (int c = 0; c < format_.channels; ++c) {
        float* dst = window.channel(c);
        const auto& src = pending_[size_t(c)];
        for (qint64 i = 0; i < window_; ++i) {
            // Turns a stream position into an index in pending_. Positions outside the held frames
            // read as silence, which is what pads a stream shorter than one window.
            const qint64 at = start + i - base_;
            dst[i] = (at >= 0 && at < qint64(src.size())) ? src[size_t(at)] : 0.0f;
        }
    }
    QList<SoundClassification> labels;
    try {
        labels = engine_ ? engine_->classify(window) : QList<SoundClassification>();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Sound classifier failed:" << e.what();
        failed_ = true;
        return;
    }
    // Reached only when classification succeeded; complete() compares this with end_ to see
    // whether a tail is still uncovered.
    lastWindowEnd_ = start + window_;
    if (observer_)
        observer_(labels, start);
}

void SoundStreamAnalyzer::emitReadyWindows()
{
    while (!failed_ && nextWindow_ + window_ <= end_) {
        LongWork::checkpoint();
        runWindow(nextWindow_);
        nextWindow_ += hop_;
    }
    // Keep the frames a later window may still need: from the last window's start on (a final
    // window aligned to the stream's end never starts before it).
    const qint64 keepFrom = std::max<qint64>(base_, std::min(nextWindow_, lastWindowEnd_ - window_));
    // For a window of 48000 and a hop of 24000, nothing is dropped after the window at 0, because
    // a final window could still start at frame 1. After the window at 24000, the first 24000
    // frames go.
    const qint64 drop = keepFrom - base_;
    if (drop > 0) {
        for (auto& channel : pending_)
            channel.erase(channel.begin(), channel.begin() + std::min<qint64>(drop, qint64(channel.size())));
        base_ = keepFrom;
    }
}

void SoundStreamAnalyzer::complete()
{
    if (completed_)
        return;
    // Set before the last window runs, so an observer that calls analyze() or complete() from its
    // callback returns at once.
    completed_ = true;
    if (failed_ || !format_.isValid() || end_ <= 0)
        return;
    // With a window of 48000, a hop of 24000 and 100000 frames in all, the last whole window ends
    // at 96000, so one more runs from 52000 to 100000. A stream that ends exactly with a window
    // gets no extra one.
    if (end_ < window_)
        runWindow(0); // completed with silence by runWindow
    else if (lastWindowEnd_ < end_)
        runWindow(end_ - window_);
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    for (auto& channel : pending_)
        std::vector<float>().swap(channel);
}
