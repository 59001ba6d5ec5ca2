#pragma once

#include "Platform/AudioBuffer.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class UserDefaults;

// One label a classifier gave a window: its identifier (lower case, words joined by underscores,
// for example "whoosh_swoosh_swish") and a confidence from 0 to 1.
struct SoundClassification {
    QString identifier;
    double confidence = 0;

    bool operator==(const SoundClassification&) const = default;
};

// A sound classifier that tells what is heard in one window of audio. Implementations are
// thread-safe: several classifications may run at once on different threads.
//
// The program uses one engine, chosen on first use from the settings: an ONNX audio-tagging model
// named by "classifierModelPath" and "classifierLabelsPath" when both are set and the model loads;
// otherwise the built-in heuristic, which names only a few broad labels with confidence at most 0.5.
class SoundClassifierEngine {
public:
    virtual ~SoundClassifierEngine() = default;

    // The labels heard in one window (planar float at the window's own rate and channel count).
    // May throw on an internal failure of the engine; the analyzer then stops.
    virtual QList<SoundClassification> classify(const AudioBuffer& window) = 0;
    // A short name of the backend, for reports ("onnx", "heuristic").
    virtual QString backendName() const = 0;

    // The engine of this run, chosen from the standard settings on the first call.
    static std::shared_ptr<SoundClassifierEngine> current();
    // Replaces the engine of this run (tests); null chooses again from the settings next time.
    static void setCurrent(std::shared_ptr<SoundClassifierEngine> engine);
    // The engine the given settings name: ONNX when configured and loadable, else the heuristic.
    static std::shared_ptr<SoundClassifierEngine> fromSettings(const UserDefaults& defaults);
};

// Cuts a stream of audio into windows and hands each to an engine, reporting every window's labels
// to an observer. Windows are windowSeconds long and start every windowSeconds x (1 - overlap)
// (half a window by default). When the stream ends, a last window ending at the stream's end covers
// frames that no whole window reached; a stream shorter than one window is classified as one window
// completed with silence. The analyzer buffers only about one window of audio.
class SoundStreamAnalyzer {
public:
    // The labels of one window and the stream frame it starts at.
    using Observer = std::function<void(const QList<SoundClassification>& labels, qint64 windowStart)>;

    SoundStreamAnalyzer(const AudioFormat& format, std::shared_ptr<SoundClassifierEngine> engine,
                        double windowSeconds = 1.0, double overlap = 0.5);

    void setObserver(Observer observer) { observer_ = std::move(observer); }

    qint64 windowFrames() const { return window_; }
    qint64 hopFrames() const { return hop_; }

    // Adds the buffer's frames to the stream at framePosition. A position past the stream's end
    // leaves a gap of silence; frames before the stream's end are dropped (the stream only grows).
    // Buffers must have the analyzer's channel count; others are ignored.
    void analyze(const AudioBuffer& buffer, qint64 framePosition);
    // Classifies what is left and ends the stream; later calls do nothing.
    void complete();
    // Whether an engine failure stopped the analysis (the windows before it were reported).
    bool failed() const { return failed_; }

private:
    void append(const float* const* channels, qint64 frames);
    void runWindow(qint64 start);
    void emitReadyWindows();

    AudioFormat format_;
    std::shared_ptr<SoundClassifierEngine> engine_;
    Observer observer_;
    qint64 window_ = 1;
    qint64 hop_ = 1;
    // Samples of the stream from base_ on, one vector per channel.
    std::vector<std::vector<float>> pending_;
    qint64 base_ = 0;
    qint64 end_ = 0;
    qint64 nextWindow_ = 0;
    qint64 lastWindowEnd_ = 0;
    bool completed_ = false;
    bool failed_ = false;
};
