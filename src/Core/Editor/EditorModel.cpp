/*
 * Drives the single-sound editor: it loads a sound, picks a range in it, names what is heard there
 * and plays it with or without effects. load() resets the state, then runLoad() analyses the file,
 * selects the best suggested part and later re-ranks the parts by their labels. Slow work runs in
 * pool jobs, and each coroutine checks after an await that the model still exists and that its
 * load ID, generation number or render stream is still the current one. Neutral effects play the
 * file's own player; other settings stream a render block by block through RenderStream into a
 * second player. Both kinds of playback share one tick, which moves the playhead and notices the
 * end.
 */
#include "Core/Editor/EditorModel.h"

#include "AI/SoundClassifier.h"
#include "AI/SoundNamer.h"
#include "Audio/EffectRenderer.h"
#include "Platform/Async.h"
#include "Platform/Clock.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// Thrown into a render whose playback was stopped or replaced, to end it early.
struct RenderCancelled {};

using ClassifyFunction = std::function<QList<HeardLabel>(const QString&, double, double, int)>;

ClassifyFunction standardClassify()
{
    return [](const QString& path, double start, double end, int top) {
        return SoundClassifier::classify(path, start, end, top);
    };
}

} // namespace

// The blocks of one effect render on their way from the pool to the main thread.
struct EditorModel::RenderStream {
    // Seconds into the rendered sound where playback starts (before the cap at its end).
    double placeAt = 0;
    // Read on the main thread only.
    QPointer<EditorModel> model;
    // Atomic because the main thread sets it while the render job reads it without taking the
    // mutex.
    std::atomic<bool> cancelled{false};
    // Guards blocks, capacity and posted, which the pool thread fills and takeBlocks() empties on
    // the main thread.
    std::mutex mutex;
    std::vector<AudioBuffer> blocks; // arrived and not yet given to the player
    qint64 capacity = 0;             // frames the render may make at most
    bool posted = false;             // a hand-over to the main thread is on its way
};

QString EditorModel::effectsFailedMessage()
{
    return QStringLiteral("Couldn't play this with the effects.");
}

EditorModel::EditorModel(QObject* parent)
    : EditorModel(Services{}, parent)
{
}

EditorModel::EditorModel(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
    // Filling the empty slots here lets the jobs call analyze, classify and render without testing
    // them first.
    if (!services_.analyze)
        services_.analyze = [](const QString& path) { return AudioAnalyzer::analyze(path); };
    if (!services_.classify)
        services_.classify = standardClassify();
    if (!services_.render)
        services_.render = [](const QString& path, double start, double end, const EffectSettings& fx,
                              const RenderTake& take) {
            return EffectRenderer::renderForListening(path, start, end, fx, take);
        };
}

EditorModel::~EditorModel()
{
    // A running render holds its own reference to the stream, so the flag outlives the model and
    // ends the render at its next block.
    if (renderStream_)
        renderStream_->cancelled = true;
    ++listenGeneration_;
    ++tickGeneration_;
}

Clock& EditorModel::clock() const
{
    return services_.clock ? *services_.clock : Clock::system();
}

// Setters ----------------------------------------------------------------------------------------

void EditorModel::setAnalysis(AnalysisState state)
{
    // No comparison here: each write notifies, even when the kind stays the same.
    analysis_ = std::move(state);
    emit analysisChanged();
}

void EditorModel::setCandidates(QList<CutCandidate> candidates)
{
    if (candidates_ == candidates)
        return;
    candidates_ = std::move(candidates);
    emit candidatesChanged();
}

void EditorModel::setStart(double seconds)
{
    if (start_ == seconds)
        return;
    start_ = seconds;
    emit startChanged();
}

void EditorModel::setEnd(double seconds)
{
    if (end_ == seconds)
        return;
    end_ = seconds;
    emit endChanged();
}

void EditorModel::setPlayhead(std::optional<double> seconds)
{
    if (playhead_ == seconds)
        return;
    playhead_ = seconds;
    emit playheadChanged();
}

void EditorModel::setCursor(std::optional<double> seconds)
{
    if (cursor_ == seconds)
        return;
    cursor_ = seconds;
    emit cursorChanged();
}

void EditorModel::setLoop(bool loop)
{
    const bool changed = loop_ != loop;
    loop_ = loop;
    // The effect player repeats by itself and needs the count at once, also in mid-play. The file
    // player is not told, because tick() does its looping.
    if (effectPlayer_)
        effectPlayer_->setNumberOfLoops(loop ? -1 : 0);
    if (changed)
        emit loopChanged();
}

void EditorModel::setIsPlaying(bool playing)
{
    if (isPlaying_ != playing) {
        isPlaying_ = playing;
        emit isPlayingChanged();
    }
    // Runs even when the playing flag did not change, since the starting state also depends on the
    // render stream and on whether the effect player has begun.
    updateStarting();
}

void EditorModel::updateStarting()
{
    // All three must hold: playback is wanted, a render is attached, and its player has not begun.
    // Call this after changing one of them, or isStarting() goes stale.
    const bool starting = isPlaying_ && renderStream_ && !effectStarted_;
    if (starting == starting_)
        return;
    starting_ = starting;
    emit isStartingChanged();
}

void EditorModel::setLoadError(std::optional<QString> text)
{
    if (loadError_ == text)
        return;
    loadError_ = std::move(text);
    emit loadErrorChanged();
}

void EditorModel::setHeard(std::optional<SoundHeard> heard)
{
    if (heard_ == heard)
        return;
    heard_ = std::move(heard);
    emit heardChanged();
}

void EditorModel::setIsListening(bool listening)
{
    if (isListening_ == listening)
        return;
    isListening_ = listening;
    emit isListeningChanged();
}

void EditorModel::setSmartSuggestion(std::optional<SmartSuggestion> suggestion)
{
    if (smartSuggestion_ == suggestion)
        return;
    smartSuggestion_ = std::move(suggestion);
    emit smartSuggestionChanged();
}

void EditorModel::setIsThinking(bool thinking)
{
    if (isThinking_ == thinking)
        return;
    isThinking_ = thinking;
    emit isThinkingChanged();
}

void EditorModel::setMarked(QSet<QUuid> ids)
{
    if (marked_ == ids)
        return;
    marked_ = std::move(ids);
    emit markedChanged();
}

void EditorModel::setEffects(const EffectSettings& effects)
{
    if (effects_ == effects)
        return;
    effects_ = effects;
    emit effectsChanged();
    // The rendered sound was made with the old settings, so playback ends instead of carrying on
    // with them; a new play() renders afresh.
    if (isPlaying_)
        stop();
}

void EditorModel::setOnHeard(HeardCallback callback)
{
    onHeard_ = std::move(callback);
    emit onHeardChanged();
}

// Loading ----------------------------------------------------------------------------------------

void EditorModel::load(std::optional<SoundItem> item, std::optional<QString> path)
{
    // Comes first so that no render or tick of the previous sound is active while the state is
    // replaced; the effects reset below then finds nothing playing.
    stop();
    setEffects(EffectSettings());
    // Outdates a classification that is waiting or running for the previous sound, so its result
    // cannot land in the new one.
    ++listenGeneration_;
    const bool open = item.has_value() && path.has_value();
    const double itemDuration = item ? item->duration : 0.0;
    // The new sound is announced only once the rest of the state is its own: observers of
    // itemChanged (the editor screen asks for a name suggestion there) must see neither the
    // previous sound's suggestion nor its busy state, and what they start is not undone below.
    const bool itemDiffers = item_ != item;
    // Item and path change before the setters below emit, so an observer of those signals already
    // reads the new sound from item() and url().
    item_ = std::move(item);
    url_ = std::move(path);

    setAnalysis(AnalysisState::idle());
    setCandidates({});
    setMarked({});
    setCursor(std::nullopt);
    setSmartSuggestion(std::nullopt);
    setIsThinking(false);
    setHeard(std::nullopt);
    setIsListening(false);
    setLoadError(std::nullopt);
    setStart(0);
    setEnd(itemDuration);
    // From here on a runLoad() of an earlier call sees a foreign ID at its next check and ends
    // without touching the state.
    loadID_ = QUuid::createUuid();
    if (itemDiffers)
        emit itemChanged();

    if (player_) {
        // A long sound's samples take a while to give back: let the pool do it.
        auto discard = Async::run([buffer = player_->takeBuffer()]() mutable { buffer = AudioBuffer(); });
        Q_UNUSED(discard);
        player_.reset();
    }
    if (!open)
        return;
    setAnalysis(AnalysisState::loading());
    // The player decodes on its own beside the analysis, so play() does not have to wait for
    // runLoad().
    player_ = std::make_unique<AudioPlayer>(services_.output);
    player_->loadInBackground(*url_);
    runLoad(*url_, loadID_);
}

// Path and ID are taken by value because the coroutine outlives the call that started it. A result
// counts only while loadID still equals loadID_.
QCoro::Task<> EditorModel::runLoad(QString path, QUuid loadID)
{
    QPointer self(this);
    std::optional<AudioAnalysis> analysis;
    QString failure;
    try {
        // The job captures copies of the function and the path, never the model, which may be gone
        // before the analysis ends.
        auto job = Async::run([analyze = services_.analyze, path] { return analyze(path); });
        analysis.emplace(co_await job);
    } catch (const UserFacingError& error) {
        failure = error.sentence();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The pointer is tested first: with the model gone, reading loadID_ would touch freed memory.
    if (!self || loadID_ != loadID)
        co_return;
    if (!analysis) {
        setAnalysis(AnalysisState::idle());
        setLoadError(failure);
        co_return;
    }

    setAnalysis(AnalysisState::ready(*analysis));
    QList<CutCandidate> found = SmartCutter::candidates(*analysis, cutterMaxCount);
    setCandidates(found);
    // The first candidate becomes both the selection and the only marked part; with no candidates
    // the full-length range set by load() stays.
    if (!found.isEmpty()) {
        setStart(found.first().start);
        setEnd(found.first().end);
        setMarked({found.first().id});
    }
    // Names the selection right away, without waiting for the labelling of all candidates that
    // follows.
    listen(0);

    auto labelling = Async::run([found, path, classify = services_.classify] { return label(found, path, classify); });
    QList<CutCandidate> labelled = co_await labelling;
    if (!self || loadID_ != loadID)
        co_return;

    // Must be read before the labelled list replaces candidates_, since the test below asks
    // whether the selection still sits on the old best part.
    const std::optional<CutCandidate> previousBest =
        candidates_.isEmpty() ? std::nullopt : std::optional<CutCandidate>(candidates_.first());
    setCandidates(labelled);
    // The selection follows a new best part only if the user has left it alone. With an old best
    // of 1.200 to 2.500 s, a start of 1.2005 is off by 0.0005 and still follows; a start of 1.202
    // counts as moved and is kept.
    if (previousBest && !labelled.isEmpty() && std::abs(start_ - previousBest->start) < followTolerance
        && std::abs(end_ - previousBest->end) < followTolerance && labelled.first().id != previousBest->id) {
        const CutCandidate& best = labelled.first();
        setStart(best.start);
        setEnd(best.end);
        setMarked({best.id});
        listen(0);
    }
}

QList<CutCandidate> EditorModel::label(QList<CutCandidate> candidates, const QString& path,
                                       const std::function<QList<HeardLabel>(const QString&, double, double, int)>& classify)
{
    // With fewer than two candidates there is nothing to re-rank, so the classifier is not run and
    // the list returns without new labels.
    if (candidates.size() < 2)
        return candidates;
    const ClassifyFunction run = classify ? classify : standardClassify();
    const QSet<QString>& voiceAndMusic = SoundClassifier::voiceAndMusic();
    for (CutCandidate& candidate : candidates) {
        QList<HeardLabel> labels;
        try {
            labels = run(path, candidate.start, candidate.end, 1);
        } catch (...) {
            // A failed classification leaves this candidate's label and score as they were and
            // goes on with the next one.
            continue;
        }
        if (labels.isEmpty())
            continue;
        const HeardLabel& top = labels.first();
        candidate.label = SoundNamer::pretty(top.name);
        // Voice and music lose a fixed 12 points, while other sounds gain up to 24 by confidence.
        // A part at 50 heard as voice drops to 38; one at 45 heard as something else with
        // confidence 0.5 gains 12 and reaches 57.
        if (voiceAndMusic.contains(top.name))
            candidate.score -= 12.0f;
        else
            candidate.score += 24.0f * float(top.confidence);
    }
    return SmartCutter::ranked(candidates, rankedMaxCount);
}

QList<EditorModel::Part> EditorModel::parts() const
{
    return parts(candidates_, marked_, start_, end_);
}

QList<EditorModel::Part> EditorModel::parts(const QList<CutCandidate>& candidates, const QSet<QUuid>& marked,
                                            double start, double end)
{
    QList<CutCandidate> kept;
    for (const CutCandidate& candidate : candidates)
        if (marked.contains(candidate.id))
            kept.append(candidate);
    // Parts leave in time order whatever their rank; the stable sort keeps the ranked order among
    // parts with the same start.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const CutCandidate& a, const CutCandidate& b) { return a.start < b.start; });
    QList<Part> result;
    if (kept.isEmpty()) {
        result.append(Part{start, end, std::nullopt});
        return result;
    }
    for (const CutCandidate& candidate : kept)
        result.append(Part{candidate.start, candidate.end, candidate.label});
    return result;
}

double EditorModel::duration() const
{
    if (analysis_.isReady() && analysis_.analysis)
        return analysis_.analysis->duration;
    return item_ ? item_->duration : 0.0;
}

// Selection --------------------------------------------------------------------------------------

void EditorModel::choose(const CutCandidate& candidate, bool extend)
{
    if (!extend) {
        setMarked({candidate.id});
    } else {
        QSet<QUuid> ids = marked_;
        // The last marked part cannot be toggled off: with A and B marked, choosing A leaves B,
        // and choosing B again inserts an ID that is already there.
        if (ids.contains(candidate.id) && ids.size() >= 2)
            ids.remove(candidate.id);
        else
            ids.insert(candidate.id);
        setMarked(ids);
    }
    // A suggested part may reach past a sound shorter than the cutter thought; keep it inside.
    const double length = duration();
    // Using s as the lower bound for the end keeps the range from inverting. In a 5.0 s sound, 4.8
    // to 5.4 becomes 4.8 to 5.0, and 5.2 to 5.4 becomes the empty range 5.0 to 5.0, which listen()
    // does not classify.
    const double s = std::clamp(candidate.start, 0.0, std::max(0.0, length));
    const double e = std::clamp(candidate.end, s, std::max(s, length));
    setStart(s);
    setEnd(e);
    listen(0);
}

void EditorModel::selectAll()
{
    // Without marks parts() returns the plain selection, here the whole sound.
    setMarked({});
    setStart(0);
    setEnd(duration());
    listen(0);
}

void EditorModel::seek(double seconds)
{
    const double length = duration();
    // NaN and infinity become 0, as std::clamp would pass a NaN through.
    double t = std::isfinite(seconds) ? seconds : 0.0;
    t = std::clamp(t, 0.0, std::max(0.0, length));
    setCursor(t);
    // Restarting makes play() pick up the new cursor; stop() clears the playhead but leaves the
    // cursor alone. A cursor outside the selection restarts at the selection's start.
    if (isPlaying_) {
        stop();
        play();
    }
}

void EditorModel::setRange(std::optional<double> s, std::optional<double> e)
{
    const double length = duration();
    // Written as a negation so that a NaN length is turned away along with zero, which also keeps
    // the bounds of the clamps below in order.
    if (!(length > 0))
        return;
    // A range set by hand is no longer a suggested part, so parts() has to return this selection
    // instead of the marked ones.
    setMarked({});
    double newStart = start_;
    double newEnd = end_;
    // Each end stops 0.03 s short of the other: with the end at 5.0, a start of 4.99 is held at
    // 4.97.
    if (s && std::isfinite(*s))
        newStart = std::min(std::max(*s, 0.0), newEnd - shortestRange);
    if (e && std::isfinite(*e))
        newEnd = std::max(std::min(*e, length), newStart + shortestRange);
    // The minimum length may push either end outside the sound: keep both inside 0 … duration.
    newStart = std::clamp(newStart, 0.0, length);
    newEnd = std::clamp(newEnd, 0.0, length);
    setStart(newStart);
    setEnd(newEnd);
    // Each call replaces the pending one, so a quick series of changes leads to a single
    // classification 0.4 s after the last.
    listen(rangeListenDelay);
}

// Listening --------------------------------------------------------------------------------------

void EditorModel::listen(double delay)
{
    // The new number outdates earlier waiting timers and running classifications; they compare it
    // with their own before they go on.
    const quint64 generation = ++listenGeneration_;
    if (!item_ || !url_ || !(end_ > start_))
        return;
    // What is classified is taken now: a handle dragged during the wait must not give a range
    // that was never selected (or an inverted one).
    const QStringList descriptors =
        analysis_.isReady() && analysis_.analysis ? analysis_.analysis->descriptors : item_->descriptors;
    Listening taken{generation, *item_, *url_, start_, end_, descriptors};
    setIsListening(true);
    if (delay > 0) {
        QPointer self(this);
        clock().singleShot(qint64(std::llround(delay * 1000)), this, [self, taken = std::move(taken)] {
            if (self && self->listenGeneration_ == taken.generation)
                self->classifyNow(taken);
        });
        return;
    }
    classifyNow(taken);
}

void EditorModel::classifyNow(const Listening& taken)
{
    runListen(taken.generation, taken.item, taken.path, taken.start, taken.end, taken.descriptors);
}

// Classifies the range, then derives a name from the labels, the descriptors and the length. The
// generation is checked after both awaits, so only the latest request writes heard_ and ends the
// listening state.
QCoro::Task<> EditorModel::runListen(quint64 generation, SoundItem item, QString path, double start, double end,
                                     QStringList descriptors)
{
    QPointer self(this);
    auto classifying = Async::run([classify = services_.classify, path, start, end]() -> QList<HeardLabel> {
        try {
            return classify(path, start, end, selectionLabels);
        } catch (...) {
            // A classifier failure counts as nothing heard, so a name is still made from the
            // descriptors and the length.
            return {};
        }
    });
    const QList<HeardLabel> labels = co_await classifying;
    if (!self || listenGeneration_ != generation)
        co_return;
    auto naming = Async::run([labels, descriptors, length = end - start] {
        return SoundNamer::ruleBased(labels, descriptors, length);
    });
    const SoundHeard result = co_await naming;
    if (!self || listenGeneration_ != generation)
        co_return;
    setHeard(result);
    setIsListening(false);
    // Passes the item captured by listen(), so the receiver gets the sound that the result belongs
    // to.
    if (onHeard_)
        onHeard_(item, result);
}

// Playback ---------------------------------------------------------------------------------------

void EditorModel::play()
{
    if (!(end_ - start_ > shortestPlayable))
        return;
    double from = start_;
    // A cursor in the last 0.02 s would leave almost nothing to hear. For a selection of 1 to 3 s,
    // a cursor at 2.5 is used, while one at 2.99 starts from 1.
    if (cursor_ && start_ <= *cursor_ && *cursor_ < end_ - cursorMargin)
        from = *cursor_;
    if (effects_.isNeutral()) {
        if (!player_)
            return;
        // The file player knows only a position, not the selection; tick() ends or loops it at
        // end_.
        player_->setCurrentTime(from);
        if (!player_->play())
            return;
        beginTicking();
        return;
    }
    playWithEffects(from);
}

void EditorModel::playWithEffects(double from)
{
    if (!url_)
        return;
    // Ends a previous render and drops its player, so that the new stream's first block creates a
    // fresh one.
    cancelRender();
    setIsPlaying(true);
    auto stream = std::make_shared<RenderStream>();
    stream->model = this;
    // Turns a place in the file into one in the rendered sound: with start 2, cursor 5 and speed
    // 1.5 it is 3 / 1.5 = 2 s. The lower bound on speed keeps the divisor away from zero. Reversed
    // sound plays from its beginning.
    if (start_ < from && !effects_.reverse)
        stream->placeAt = (from - start_) / std::max(effects_.speed, slowestPlacingSpeed);
    renderStream_ = stream;
    updateStarting();
    runRender(stream, *url_, start_, end_, effects_);
}

QCoro::Task<> EditorModel::runRender(std::shared_ptr<RenderStream> stream, QString path, double start, double end,
                                     EffectSettings fx)
{
    QPointer self(this);
    auto job = Async::run([render = services_.render, stream, path, start, end, fx]() -> qint64 {
        const RenderTake take = [stream](const AudioBuffer& result, qint64 first, qint64 count) {
            // Tested once per block, so a cancelled render runs on until it delivers its next
            // block. The exception is caught below and becomes -1.
            if (stream->cancelled)
                throw RenderCancelled{};
            if (count <= 0)
                return;
            // The frames are copied out because the renderer keeps using its result while the main
            // thread reads the block.
            AudioBuffer block(result.format(), count);
            block.setFrameLength(count);
            for (int c = 0; c < result.channelCount(); ++c)
                std::copy_n(result.channel(c) + first, count, block.channel(c));
            {
                std::lock_guard lock(stream->mutex);
                stream->capacity = result.frameCapacity();
                stream->blocks.push_back(std::move(block));
                // One queued call empties the whole list, so three blocks that arrive before the
                // main thread gets to it cost one event, not three.
                if (stream->posted)
                    return;
                stream->posted = true;
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [stream] {
                    if (EditorModel* model = stream->model.data())
                        model->takeBlocks(stream);
                },
                Qt::QueuedConnection);
        };
        try {
            // Every frame went to the player already; the whole result is freed here, off the main thread.
            return render(path, start, end, fx, take).frameLength();
        } catch (...) {
            return -1;
        }
    });
    const qint64 length = co_await job;
    // A different or missing stream means stop() or a newer play() took over and has already
    // cleaned up.
    if (!self || renderStream_ != stream)
        co_return;

    // The last blocks may still wait for their queued call. Taking them here makes the length
    // check below see every frame; the late call then finds an empty list.
    takeBlocks(stream);
    // Success means the player holds exactly as many frames as the render returned. A failed
    // render gives -1 and ends in the error message.
    if (length > 0 && effectPlayer_ && effectPlayer_->buffer().frameLength() == length) {
        effectPlayer_->finishGrowing();
        startEffectPlayer(true);
        co_return;
    }
    stop();
    setLoadError(effectsFailedMessage());
}

void EditorModel::takeBlocks(const std::shared_ptr<RenderStream>& stream)
{
    if (stream != renderStream_)
        return;
    std::vector<AudioBuffer> blocks;
    qint64 capacity = 0;
    {
        // Swapping keeps the lock short. Clearing posted under the same lock means a block added
        // afterwards queues a new call and is not left behind.
        std::lock_guard lock(stream->mutex);
        blocks.swap(stream->blocks);
        stream->posted = false;
        capacity = stream->capacity;
    }
    if (blocks.empty())
        return;
    for (const AudioBuffer& block : blocks) {
        // The first block creates the player, since format and capacity are known only once
        // rendering has begun.
        if (!effectPlayer_) {
            effectPlayer_ = std::make_unique<AudioPlayer>(services_.output);
            effectPlayer_->beginGrowing(block.format(), capacity);
            effectPlayer_->setNumberOfLoops(loop_ ? -1 : 0);
        }
        effectPlayer_->append(block, 0, block.frameLength());
    }
    startEffectPlayer(false);
}

void EditorModel::startEffectPlayer(bool renderEnded)
{
    // Called after every batch and again at the end of the render; once playback has begun,
    // further calls do nothing.
    if (effectStarted_ || !effectPlayer_ || !renderStream_)
        return;
    double at = renderStream_->placeAt;
    // Rounding can put the place at or past the end of the finished sound. With 2.00 s rendered
    // and a place of 2.00, playback starts at 1.99; a sound under 0.01 s starts at 0.
    if (renderEnded)
        at = std::min(at, effectPlayer_->duration() - renderedEndMargin);
    else if (!(effectPlayer_->duration() > at))
        return; // the place to start from has not been rendered yet
    effectPlayer_->setCurrentTime(std::max(0.0, at));
    if (!effectPlayer_->play()) {
        // stop() destroys effectPlayer_, so nothing after it may use the player.
        stop();
        setLoadError(effectsFailedMessage());
        return;
    }
    effectStarted_ = true;
    updateStarting();
    beginTicking();
}

// Leaves isPlaying_ alone: playWithEffects() turns it on right afterwards, stop() turns it off.
void EditorModel::cancelRender()
{
    if (renderStream_) {
        renderStream_->cancelled = true;
        renderStream_.reset();
    }
    if (effectPlayer_) {
        stopTicking();
        effectPlayer_->stop();
        effectPlayer_.reset();
    }
    effectStarted_ = false;
    updateStarting();
}

void EditorModel::stop()
{
    cancelRender();
    stopTicking();
    if (player_)
        player_->stop();
    setIsPlaying(false);
    setPlayhead(std::nullopt);
}

void EditorModel::beginTicking()
{
    setIsPlaying(true);
    // Ends a tick chain that is still running, so two never move the playhead at once.
    stopTicking();
    tickAnchorMs_ = clock().nowMs();
    tickCount_ = 0;
    scheduleTick(++tickGeneration_);
}

void EditorModel::stopTicking()
{
    // Timers are not cancelled; they find a newer number when they fire and return.
    ++tickGeneration_;
}

void EditorModel::scheduleTick(quint64 generation)
{
    // Ticks fall on whole sixtieths of a second from the start, so they do not drift.
    ++tickCount_;
    // Due times are counted from the anchor: 17, 33 and 50 ms for the first three ticks. Repeating
    // a rounded 17 ms would stretch 60 ticks to 1020 ms. A late tick shortens the next wait, down
    // to 1 ms.
    const qint64 due = tickAnchorMs_ + qint64(std::llround(double(tickCount_) * 1000.0 / ticksPerSecond));
    const qint64 wait = std::max<qint64>(1, due - clock().nowMs());
    QPointer self(this);
    clock().singleShot(wait, this, [self, generation] {
        if (!self || self->tickGeneration_ != generation)
            return;
        // Scheduled before tick() runs, so that a stop() inside it also outdates the timer just
        // set.
        self->scheduleTick(generation);
        self->tick();
    });
}

void EditorModel::tick()
{
    if (effectPlayer_) {
        if (!effectPlayer_->isPlaying()) {
            stop();
            return;
        }
        // The rendered sound runs at the effect's speed, also backwards.
        const double factor = std::clamp(effects_.speed, slowestPlacingSpeed, 4.0);
        // The reverse of the placement in playWithEffects(): with start 2 and speed 1.5, 2 s of
        // rendered sound put the playhead at 5. It never passes end_.
        setPlayhead(std::min(start_ + effectPlayer_->currentTime() * factor, end_));
        return;
    }
    if (player_ && isPlaying_) {
        const double t = player_->currentTime();
        // The player runs on past the selection, so its end is noticed here, at the first tick on
        // or after end_. A player that stopped by itself is handled the same way.
        if (t >= end_ || !player_->isPlaying()) {
            // Loops go back to the start of the selection, even when playback began at the cursor.
            // Without loaded or loading samples a restart could not sound, so playback stops
            // instead.
            if (loop_ && (player_->isLoaded() || player_->isLoading())) {
                player_->setCurrentTime(start_);
                player_->play();
            } else {
                stop();
            }
            return;
        }
        setPlayhead(t);
    }
}
