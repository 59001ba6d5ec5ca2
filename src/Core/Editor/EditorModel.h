#pragma once

#include "AI/SoundHeard.h"
#include "Audio/AudioAnalyzer.h"
#include "Audio/EffectSettings.h"
#include "Audio/SmartCutter.h"
#include "Core/Library/SoundItem.h"
#include "Platform/AudioPlayer.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Clock;

// The state of the single-sound editor: the library sound open in it, the loudness analysis of
// its file, the suggested parts with the ones the user keeps, the selected range, playback with
// and without effects, and what was heard in the selection. One instance lives on the main thread
// for the whole run; the screens observe its properties and call its operations. Opening a sound
// returns at once: decoding, analysis, labelling, listening and effect rendering run in the
// background and their results are dropped when a newer request has replaced them.
class EditorModel : public QObject {
    Q_OBJECT
public:
    // State of the loudness analysis of the open file. Every write notifies.
    struct AnalysisState {
        enum class Kind { idle, loading, ready };
        Kind kind = Kind::idle;
        // Present exactly when kind is ready.
        std::optional<AudioAnalysis> analysis;

        static AnalysisState idle() { return {}; }
        static AnalysisState loading() { return {Kind::loading, std::nullopt}; }
        static AnalysisState ready(AudioAnalysis analysis) { return {Kind::ready, std::move(analysis)}; }
        bool isIdle() const { return kind == Kind::idle; }
        bool isLoading() const { return kind == Kind::loading; }
        bool isReady() const { return kind == Kind::ready; }
    };

    // One range that leaves the editor, in seconds of the open sound.
    struct Part {
        double start = 0;
        double end = 0;
        // The suggested part's label; none for the plain selection.
        std::optional<QString> label;
    };

    // A name and tags proposed for the open sound by the language model.
    struct SmartSuggestion {
        QString name;
        QStringList tags;
        bool operator==(const SmartSuggestion&) const = default;
    };

    using HeardCallback = std::function<void(const SoundItem&, const SoundHeard&)>;
    // Receives a render's result block by block: frames first .. first+count-1 of `result`.
    using RenderTake = std::function<void(const AudioBuffer& result, qint64 first, qint64 count)>;

    // The work the editor hands to other threads. Every function runs on a background thread with
    // copies of its arguments and may throw; an empty function takes the standard one.
    struct Services {
        // Loudness analysis of a file (AudioAnalyzer::analyze).
        std::function<AudioAnalysis(const QString& path)> analyze;
        // Labels heard in [start, end) seconds of a file, most confident first (SoundClassifier).
        std::function<QList<HeardLabel>(const QString& path, double start, double end, int top)> classify;
        // The effect chain over [start, end) seconds of a file, for listening
        // (EffectRenderer::renderForListening): hands every frame of the result to `take` in
        // order, then returns the whole result. An exception thrown by `take` ends the render.
        std::function<AudioBuffer(const QString& path, double start, double end, const EffectSettings& fx,
                                  const RenderTake& take)>
            render;
        // Outputs of the file and effect players; the player's default when empty.
        AudioPlayer::OutputFactory output;
        // Drives the playback tick and the listening delay; the system clock when null.
        Clock* clock = nullptr;
    };

    // Constants of selection, listening and playback.
    static constexpr double shortestRange = 0.03;
    static constexpr double rangeListenDelay = 0.4;
    static constexpr int selectionLabels = 6;
    static constexpr double shortestPlayable = 0.01;
    static constexpr double cursorMargin = 0.02;
    static constexpr double slowestPlacingSpeed = 0.25;
    static constexpr double renderedEndMargin = 0.01;
    static constexpr int ticksPerSecond = 60;
    // Suggested parts asked of the cutter, and kept after labelling.
    static constexpr int cutterMaxCount = 6;
    static constexpr int rankedMaxCount = 7;
    // A selection within this of the previous best still counts as the best.
    static constexpr double followTolerance = 0.001;
    static QString effectsFailedMessage();

    // An empty editor with the standard services: no sound, no work started.
    explicit EditorModel(QObject* parent = nullptr);
    explicit EditorModel(Services services, QObject* parent = nullptr);
    ~EditorModel() override;

    // Observable state. Setters skip equal values unless noted.
    const std::optional<SoundItem>& item() const { return item_; }
    // The file of the open sound.
    const std::optional<QString>& url() const { return url_; }
    const AnalysisState& analysis() const { return analysis_; }
    const QList<CutCandidate>& candidates() const { return candidates_; }
    double start() const { return start_; }
    double end() const { return end_; }
    std::optional<double> playhead() const { return playhead_; }
    std::optional<double> cursor() const { return cursor_; }
    bool loop() const { return loop_; }
    bool isPlaying() const { return isPlaying_; }
    // Playing with effects, but the render has not yet reached the place to start from: nothing
    // sounds yet (a long selection with a changed speed or pitch takes a while).
    bool isStarting() const { return starting_; }
    const std::optional<QString>& loadError() const { return loadError_; }
    const std::optional<SoundHeard>& heard() const { return heard_; }
    bool isListening() const { return isListening_; }
    const std::optional<SmartSuggestion>& smartSuggestion() const { return smartSuggestion_; }
    bool isThinking() const { return isThinking_; }
    const QSet<QUuid>& marked() const { return marked_; }
    const EffectSettings& effects() const { return effects_; }
    const HeardCallback& onHeard() const { return onHeard_; }
    // Identifies the latest load(); work started for an earlier load drops its result.
    QUuid loadID() const { return loadID_; }

    // Written by the screens. The handles write start and end unclamped while dragged.
    void setStart(double seconds);
    void setEnd(double seconds);
    void setMarked(QSet<QUuid> ids);
    // Runs on every write: sets the effect player's loop count.
    void setLoop(bool loop);
    // A different value while playing stops playback.
    void setEffects(const EffectSettings& effects);
    void setSmartSuggestion(std::optional<SmartSuggestion> suggestion);
    void setIsThinking(bool thinking);
    // Notifies on every write.
    void setOnHeard(HeardCallback callback);

    // Opens a sound (both given) or empties the editor; returns at once.
    void load(std::optional<SoundItem> item, std::optional<QString> path);

    // The suggested parts labelled by what the classifier hears in each and re-ranked. Blocks while
    // it classifies: call it on a background thread. The classify function defaults to the
    // standard classifier.
    static QList<CutCandidate> label(QList<CutCandidate> candidates, const QString& path,
        const std::function<QList<HeardLabel>(const QString&, double, double, int)>& classify = {});

    // The kept suggested parts by start, or the selection when none is kept.
    QList<Part> parts() const;
    static QList<Part> parts(const QList<CutCandidate>& candidates, const QSet<QUuid>& marked, double start,
                             double end);
    // The open sound's length: analysed when ready, else the item's, else 0.
    double duration() const;

    // Selection.
    void choose(const CutCandidate& candidate, bool extend = false);
    void selectAll();
    void seek(double seconds);
    void setRange(std::optional<double> start, std::optional<double> end);

    // Classifies the selection after `delay` seconds, replacing a pending classification.
    void listen(double delay);

    // Playback of the selection, from the cursor when it lies inside it.
    void play();
    void stop();

    // The player of the open file (none when it could not be made). For meters.
    AudioPlayer* player() const { return player_.get(); }
    // The player of the rendered selection once effect playback has started; it starts on the
    // first rendered blocks and grows while the rest renders (AudioPlayer::isGrowing()).
    AudioPlayer* effectPlayer() const { return effectStarted_ ? effectPlayer_.get() : nullptr; }

signals:
    void itemChanged();
    void analysisChanged();
    void candidatesChanged();
    void startChanged();
    void endChanged();
    void playheadChanged();
    void cursorChanged();
    void loopChanged();
    void isPlayingChanged();
    void isStartingChanged();
    void loadErrorChanged();
    void heardChanged();
    void isListeningChanged();
    void smartSuggestionChanged();
    void isThinkingChanged();
    void markedChanged();
    void effectsChanged();
    void onHeardChanged();

private:
    QCoro::Task<> runLoad(QString path, QUuid loadID);
    QCoro::Task<> runListen(quint64 generation, SoundItem item, QString path, double start, double end,
                            QStringList descriptors);
    struct RenderStream;
    QCoro::Task<> runRender(std::shared_ptr<RenderStream> stream, QString path, double start, double end,
                            EffectSettings fx);
    void takeBlocks(const std::shared_ptr<RenderStream>& stream);
    void startEffectPlayer(bool renderEnded);
    void cancelRender();
    void playWithEffects(double from);
    void beginTicking();
    void scheduleTick(quint64 generation);
    void tick();
    void stopTicking();
    // A classification of the selection as it was when listen() was called.
    struct Listening {
        quint64 generation = 0;
        SoundItem item;
        QString path;
        double start = 0;
        double end = 0;
        QStringList descriptors;
    };
    void classifyNow(const Listening& taken);

    void setAnalysis(AnalysisState state);
    void setCandidates(QList<CutCandidate> candidates);
    void setPlayhead(std::optional<double> seconds);
    void setCursor(std::optional<double> seconds);
    void setIsPlaying(bool playing);
    void setLoadError(std::optional<QString> text);
    void setHeard(std::optional<SoundHeard> heard);
    void setIsListening(bool listening);
    Clock& clock() const;

    Services services_;

    std::optional<SoundItem> item_;
    AnalysisState analysis_;
    QList<CutCandidate> candidates_;
    double start_ = 0;
    double end_ = 0;
    std::optional<double> playhead_;
    std::optional<double> cursor_;
    bool loop_ = false;
    bool isPlaying_ = false;
    std::optional<QString> loadError_;
    std::optional<SoundHeard> heard_;
    bool isListening_ = false;
    std::optional<SmartSuggestion> smartSuggestion_;
    bool isThinking_ = false;
    QSet<QUuid> marked_;
    EffectSettings effects_;
    HeardCallback onHeard_;

    std::unique_ptr<AudioPlayer> player_;
    // Filled by the running render; effectPlayer() shows it once it plays.
    std::unique_ptr<AudioPlayer> effectPlayer_;
    bool effectStarted_ = false;
    bool starting_ = false;
    // Sets starting_ from the playing and render state; tells when it changed.
    void updateStarting();
    std::shared_ptr<RenderStream> renderStream_;
    std::optional<QString> url_;
    QUuid loadID_ = QUuid::createUuid();
    // A newer tick timer or classification makes the older one end at its next check.
    quint64 tickGeneration_ = 0;
    qint64 tickAnchorMs_ = 0;
    qint64 tickCount_ = 0;
    quint64 listenGeneration_ = 0;
};
