// StudioModel: the mixdown, and playback, skimming and audition of the mix.
#include "Core/Studio/StudioModel.h"

#include "Audio/EffectRenderer.h"
#include "Audio/Mixer.h"
#include "Core/Common/EngineLimit.h"
#include "Core/Common/SaveFailure.h"
#include "Platform/AppPaths.h"
#include "Platform/Async.h"
#include "Platform/AudioFile.h"
#include "Platform/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 tickMs = 16; // about 60 a second
constexpr qint64 skimSnippetMs = 140;
// Seconds the skimmer must move before it sounds again, and also the tail of the mix where
// skimming stays silent.
constexpr double skimMove = 0.02;
// Seconds before the end of the mix from which play starts over, and the extra time an audition
// gets before it is ended.
constexpr double restartMargin = 0.05;

// Throws the error again to sort it by type. It must hold an exception. bad_alloc is itself a
// std::exception, so its handler has to come before the general one.
QString sentenceOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError& e) {
        return e.sentence();
    } catch (const std::bad_alloc&) {
        return EffectRenderer::RenderError::memory().sentence();
    } catch (const std::exception& e) {
        return EffectRenderer::RenderError::engine(QString::fromUtf8(e.what())).sentence();
    } catch (...) {
    }
    return EffectRenderer::RenderError::engine(QStringLiteral("unknown error")).sentence();
}

QString wouldNotStartSentence()
{
    return QStringLiteral("This computer wouldn't start the sound. Check your volume and output device.");
}

// Writes the buffer as a 32-bit float WAV file at path.
void writeRender(const QString& path, const AudioBuffer& buffer)
{
    AudioFile::writeWav(path, buffer, WavEncoding::float32);
}

// Renders a clip with its effects. A source file that is gone is told as missing: the file layer
// only knows it is not a local file it can open.
AudioBuffer renderClip(const StudioModel::Clip& c)
{
    try {
        return EffectRenderer::render(c.source, c.srcStart, c.srcEnd, c.fx);
    } catch (const AudioFileError& e) {
        // Only a named file that no longer exists gets the clearer sentence; other errors pass on
        // unchanged. The kind stays the same, so isReadFailure still counts it as a read failure.
        if (e.kind() != AudioFileError::Kind::notLocalFile || c.source.isEmpty() || QFileInfo::exists(c.source))
            throw;
        throw AudioFileError(AudioFileError::Kind::notLocalFile,
                             QStringLiteral("The sound file \u201C%1\u201D is missing.").arg(QDir::toNativeSeparators(c.source)));
    }
}

// A copy of the clip with its gain, so the render job never reads the model's tracks, which may be
// edited meanwhile.
struct MixWork {
    StudioModel::Clip clip;
    float gain = 1;
};

// Whether a render failed reading its source: the file is gone or unreadable, or holds nothing
// in the clip's range. Memory and engine failures are not.
bool isReadFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AudioFileError&) {
        return true;
    } catch (const EffectRenderer::RenderError& e) {
        return e.kind() == EffectRenderer::RenderError::Kind::empty;
    } catch (...) {
    }
    return false;
}

// The unreadable flag starts true and is narrowed with each failure, so it means something only
// when silent is not empty.
struct MixResult {
    AudioBuffer buffer;
    QStringList silent;     // names of clips that could not be rendered
    QString firstReason;    // the first of their sentences
    bool unreadable = true; // every one of them failed reading its file
};

// Renders each clip on its own and mixes what succeeded. After a failure the remaining clips are
// still rendered, so that the sentence can count all that failed, even when the mix itself will be
// refused.
MixResult renderMix(const std::vector<MixWork>& work, double duration, bool failTheMix)
{
    MixResult result;
    std::vector<Mixer::Piece> pieces;
    pieces.reserve(work.size());
    for (const MixWork& entry : work) {
        const StudioModel::Clip& c = entry.clip;
        try {
            auto rendered = renderClip(c);
            if (!failTheMix || result.silent.isEmpty()) // a mix that fails keeps no pieces
                pieces.push_back({std::move(rendered), c.offset, entry.gain});
        } catch (...) {
            if (result.silent.isEmpty())
                result.firstReason = sentenceOf(std::current_exception());
            // One failure of another sort, such as memory, turns this false for the whole mix, and
            // the sentence then no longer says the clips couldn't be read.
            result.unreadable = result.unreadable && isReadFailure(std::current_exception());
            result.silent.append(c.name);
            // Frees the audio gathered so far, which a refused mix has no use for.
            if (failTheMix)
                pieces.clear();
        }
    }
    // The buffer stays empty here; mixdown throws on the names before anyone uses it.
    if (failTheMix && !result.silent.isEmpty())
        return result;
    if (auto mixed = Mixer::mix(pieces)) {
        result.buffer = std::move(*mixed);
        return result;
    }
    // Lets go of the pieces before more memory is asked for.
    pieces.clear();
    // Nothing sounds: silence as long as the project, at least 0.1 s.
    const qint64 frames = qint64(std::max(duration, 0.1) * EffectRenderer::format().sampleRate);
    try {
        AudioBuffer silence(EffectRenderer::format(), frames);
        silence.setFrameLength(frames);
        for (int ch = 0; ch < silence.channelCount(); ++ch)
            std::fill_n(silence.channel(ch), frames, 0.0f);
        result.buffer = std::move(silence);
    } catch (const std::bad_alloc&) {
        throw EffectRenderer::RenderError::memory();
    }
    return result;
}

} // namespace

// MARK: - Mixdown

QList<std::pair<StudioModel::Clip, float>> StudioModel::mixedClips() const
{
    // Solo beats mute: once a track is solo, only solo tracks sound, even one that is also muted.
    // meterLevels uses the same rule, and the two must change together or the meters will show
    // tracks that aren't heard.
    const bool anySolo = std::any_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.solo; });
    QList<std::pair<Clip, float>> mixed;
    for (const Track& track : tracks_) {
        if (!(track.solo || (!anySolo && !track.muted)))
            continue;
        // Master 0.5 and track volume 0.8 give 0.4. The product is not capped here, unlike the
        // gain of an audition.
        const float gain = float(masterVolume_ * track.volume);
        for (const Clip& c : track.clips)
            if (!c.muted)
                mixed.append({c, gain});
    }
    return mixed;
}

std::optional<QString> StudioModel::tooLongToMix() const
{
    // Names the first such clip in project order. Muted clips are not looked at, so muting a clip
    // that is too long lifts the refusal.
    for (const auto& [c, gain] : mixedClips())
        if (const auto reason = EngineLimit::refusal(c.srcStart, c.srcEnd, c.sourceDuration, c.fx))
            return SaveFailure::withReason(
                QStringLiteral("\u201C%1\u201D couldn't be processed, so the mix wasn't made").arg(c.name), *reason);
    return std::nullopt;
}

QCoro::Task<AudioBuffer> StudioModel::mixdown(Unrenderable unrenderable)
{
    const bool failTheMix = unrenderable == Unrenderable::failTheMix;
    // Refused before any work: the renderer would only find the clip out of memory.
    if (failTheMix)
        if (const auto tooLong = tooLongToMix())
            throw MixError(*tooLong);
    // Clips, gains and length are taken before the first wait, so the mix shows the project at one
    // moment whatever is edited while it renders.
    std::vector<MixWork> work;
    for (const auto& [c, gain] : mixedClips())
        work.push_back({c, gain});
    const double length = duration();

    QPointer<StudioModel> self(this);
    // Handed over by pointer: a copy of a long mix (hundreds of megabytes) would hold the main
    // thread, and with it the keys and the quit, for as long as it takes.
    auto render = [work = std::move(work), length, failTheMix] {
        return std::make_shared<MixResult>(renderMix(work, length, failTheMix));
    };
    auto job = Async::run(std::move(render));
    // The model may be gone after this wait. The result is held by the local pointer, and the
    // sentence is made by a static method, so neither needs the model.
    const std::shared_ptr<MixResult> made = co_await job;
    MixResult& result = *made;
    if (!result.silent.isEmpty()) {
        const QString sentence = unrenderedClipsSentence(result.silent, result.firstReason, result.unreadable, unrenderable);
        // The caller of a mix that fails reports it; one that plays on is reported here.
        if (failTheMix)
            throw MixError(sentence);
        if (self)
            setError(sentence);
    }
    co_return std::move(result.buffer);
}

// MARK: - Rendered mix

QCoro::Task<> StudioModel::ensureRendered()
{
    QPointer<StudioModel> self(this);
    // An edit during the render starts another round. If revision 7 is being mixed and an edit
    // makes it 8, the mix is stored as 7, isRenderedMixValid() compares 7 with 8 and the loop
    // mixes again.
    while (!isRenderedMixValid()) {
        const int target = revision_;
        auto mixing = mixdown();
        auto mix = std::make_shared<const AudioBuffer>(co_await mixing);
        if (!self)
            co_return;
        // Players play the mix from memory, so the file is written on the side while it starts.
        const QString path = scratchPath();
        // The new path is made first because scratchPath can throw, and then the old mix stays in
        // place. The old file has to be dropped before renderedFile_ forgets its path.
        dropMixFile(renderedFile_);
        renderedFile_ = path;
        renderedMix_ = mix;
        renderedRevision_ = target;
        // Not waited for. A QCoro task runs at once up to its first wait, so the path is already
        // in writingMixes_ when this returns and dropMixFile knows to leave the file alone.
        writeMixFile(renderedFile_, mix);
    }
}

// The parameters are taken by value because the coroutine outlives the call: a reference to
// renderedFile_ would follow the next mix, and the check after the write would then never see that
// this file was replaced.
QCoro::Task<> StudioModel::writeMixFile(QString path, std::shared_ptr<const AudioBuffer> mix)
{
    QPointer<StudioModel> self(this);
    writingMixes_.insert(path);
    auto write = [path, mix] { writeRender(path, *mix); };
    auto writing = Async::run(std::move(write));
    std::exception_ptr failure;
    try {
        co_await writing;
    } catch (...) {
        // Kept for later, since a failure matters only if the file is still the current one.
        failure = std::current_exception();
    }
    if (self)
        writingMixes_.remove(path);
    // Replaced (or the model gone) while it was written: nobody needs this file any more.
    if (!self || renderedFile_ != path) {
        removeScratchFile(path);
        co_return;
    }
    // The mix in memory stays valid, so playback and skimming go on; only the sentence is
    // reported.
    if (failure)
        setError(sentenceOf(failure));
}

QString StudioModel::scratchPath() const
{
    // The default folder can throw when it can't be used, so callers must be ready for that before
    // they start any work.
    const QString folder =
        options_.scratchFolder.isEmpty() ? AppPaths::tempFolder(QStringLiteral("Studio")) : options_.scratchFolder;
    return EffectRenderer::newRenderPath(folder);
}

void StudioModel::removeScratchFile(const QString& path)
{
    AppPaths::removeOwnFile(path);
}

void StudioModel::dropMixFile(const QString& path)
{
    if (!writingMixes_.contains(path))
        removeScratchFile(path);
}

std::unique_ptr<AudioPlayer> StudioModel::makePlayer()
{
    return std::make_unique<AudioPlayer>(options_.outputFactory);
}

// MARK: - Playback

void StudioModel::play()
{
    // A start that is still rendering keeps further ones out. With no clips there is nothing to
    // play.
    if (isEmpty() || isRendering_)
        return;
    endSkimSound();
    stopAudition();
    // Cleared before the render, so that a sentence mixdown sets about silent clips stays visible
    // during playback.
    clearError();
    // Set before the start, because with a valid mix startPlayback can run to its end within this
    // call and clears the flag itself.
    setIsRendering(true);
    const quint64 token = ++playToken_;
    startPlayback(token);
}

QCoro::Task<> StudioModel::startPlayback(quint64 token)
{
    QPointer<StudioModel> self(this);
    std::exception_ptr failure;
    try {
        auto rendering = ensureRendered();
        co_await rendering;
    } catch (...) {
        failure = std::current_exception();
    }
    // stop() or an audition since the press: this start is void.
    if (!self || token != playToken_)
        co_return;
    // A void start has returned above without touching the flags, since stop() has already reset
    // them or a newer start now owns them.
    if (failure) {
        setIsRendering(false);
        setError(sentenceOf(failure));
        co_return;
    }
    if (renderedFile_.isEmpty() || !renderedMix_) {
        setIsRendering(false);
        co_return;
    }
    auto started = makePlayer();
    started->setBuffer(*renderedMix_);
    // In a 10 s mix a playhead at 9.97 s is past 9.95 and starts from 0 instead of ending at once.
    // The playhead is read only now, so a seek made during the render counts.
    if (playhead_ >= started->duration() - restartMargin)
        setPlayhead(0);
    started->setCurrentTime(playhead_);
    if (!started->play()) {
        setIsRendering(false);
        setError(wouldNotStartSentence());
        co_return;
    }
    // The player is handed over only once it runs, so a failed start leaves player_ as it was.
    player_ = std::move(started);
    // Playing is set before rendering is cleared, so observers see no idle moment between the two.
    setIsPlaying(true);
    scheduleTick(token);
    setIsRendering(false);
}

void StudioModel::scheduleTick(quint64 token)
{
    // Each tick arms the next one. A timer left from before a stop carries an older token and ends
    // there, so a quick stop and start never leaves two chains running. The second check is needed
    // because tick() itself may stop playback.
    clock().singleShot(tickMs, this, [this, token] {
        if (token != playToken_ || !isPlaying_)
            return;
        tick();
        if (token == playToken_ && isPlaying_)
            scheduleTick(token);
    });
}

void StudioModel::tick()
{
    if (!player_ || !isPlaying_)
        return;
    if (!player_->isPlaying()) {
        // The mix has ended; the playhead keeps the last position it showed.
        stop();
        return;
    }
    setPlayhead(player_->currentTime());
    player_->updateMeters();
    // Maps -50 ... 0 of the first channel to 0 ... 1: -20 gives (-20 + 50) / 50 = 0.6, and
    // anything at or below -50 gives 0.
    setLevel(std::clamp((double(player_->averagePower(0)) + 50.0) / 50.0, 0.0, 1.0));
    setTrackLevels(meterLevels(playhead_));
}

// Can be called at any time, also when nothing plays, as the setters signal only changes. The
// playhead, the rendered mix, an audition and skimming are left as they are.
void StudioModel::stop()
{
    // A start still rendering is void from here on.
    ++playToken_;
    setLevel(0);
    setTrackLevels({});
    if (player_) {
        player_->stop();
        player_.reset();
    }
    setIsPlaying(false);
    setIsRendering(false);
}

void StudioModel::togglePlay()
{
    if (isPlaying_) {
        stop();
        return;
    }
    // Playback starts where the skimmer stands, not at the old playhead.
    if (skimTime_)
        setPlayhead(*skimTime_);
    play();
}

void StudioModel::seek(double time)
{
    if (!std::isfinite(time))
        return;
    // Times before the start become 0. A time past the end is kept, and the next start then begins
    // from 0.
    setPlayhead(std::max(time, 0.0));
    // A running player is replaced, not moved. The revision is unchanged, so the same mix is used
    // again without a new render.
    if (isPlaying_) {
        stop();
        play();
    }
}

// Each track gets an entry, 0 when it is silent. Only the first unmuted clip under the time
// counts, in list order, and a clip without peaks reads 0. Of the effects, just speed, reverse and
// gain are considered.
QHash<QUuid, double> StudioModel::meterLevels(double time) const
{
    const bool anySolo = std::any_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.solo; });
    QHash<QUuid, double> levels;
    for (const Track& track : tracks_) {
        double value = 0;
        if (track.solo || (!anySolo && !track.muted)) {
            for (const Clip& c : track.clips) {
                if (c.muted || !(c.offset <= time && time < c.end()))
                    continue;
                if (!c.bins.isEmpty()) {
                    // Seconds into the source range. For a clip at offset 4 with srcStart 2 and
                    // speed 2, time 5 gives u = 2 and position 4; with a 10 s file and 100 peaks
                    // that is peak 40. Reversed with srcEnd 8 it is position 6, peak 60. The
                    // lowest speed must match Clip::speed().
                    const double u = (time - c.offset) * std::max(c.fx.speed, 0.25);
                    const double position = c.fx.reverse ? c.srcEnd - u : c.srcStart + u;
                    const double scaled = std::floor(position / std::max(c.sourceDuration, 0.001) * double(c.bins.size()));
                    // A reversed clip that uses the file to its end starts at position =
                    // sourceDuration, one past the last peak, so the index is held inside the
                    // list.
                    const qsizetype i = qsizetype(std::clamp(scaled, 0.0, double(c.bins.size() - 1)));
                    value = std::min(std::pow(10.0, c.fx.gainDb / 20.0) * track.volume * masterVolume_ * c.bins[i], 1.0);
                }
                break;
            }
        }
        levels.insert(track.id, value);
    }
    return levels;
}

// MARK: - Skimming

void StudioModel::skim(std::optional<double> time)
{
    // A missing or non-finite time, playback, or skimming switched off all clear the skimmer and
    // silence its sound.
    if (!skimming_ || isPlaying_ || !time || !std::isfinite(*time)) {
        setSkimTime(std::nullopt);
        endSkimSound();
        return;
    }
    setSkimTime(std::max(*time, 0.0));
    // The skimmer has already moved by now; only its sound depends on these.
    if (!audioSkimming_ || isEmpty())
        return;
    playSkimSound(*skimTime_);
}

void StudioModel::playSkimSound(double time)
{
    // After a sound at 3.00 s, 3.01 is ignored and 3.03 sounds. endSkimSound sets the last time to
    // -1, which is far enough from any time on the timeline for the next one to sound.
    if (std::abs(time - lastSkimSound_) <= skimMove)
        return;
    if (!isRenderedMixValid() || !renderedMix_) {
        // This movement stays silent. lastSkimSound_ is not updated, so even a skimmer that comes
        // back to the same place can sound once the mix is ready.
        prepareSkimMix();
        return;
    }
    // The player is kept from snippet to snippet and replaced only when the mix was rendered anew,
    // which the changed file path tells.
    if (!skimPlayer_ || skimPlayerFile_ != renderedFile_) {
        skimPlayer_ = makePlayer();
        skimPlayer_->setBuffer(*renderedMix_);
        skimPlayerFile_ = renderedFile_;
    }
    lastSkimSound_ = time;
    if (time >= skimPlayer_->duration() - skimMove) {
        skimPlayer_->pause();
        return;
    }
    skimPlayer_->setCurrentTime(time);
    skimPlayer_->play();
    // A newer snippet raises the token, so the timer of the one before can't cut it short.
    const quint64 token = ++skimStopToken_;
    clock().singleShot(skimSnippetMs, this, [this, token] {
        if (token == skimStopToken_ && skimPlayer_)
            skimPlayer_->pause();
    });
}

QCoro::Task<> StudioModel::prepareSkimMix()
{
    // Movements come much faster than a mix is made, so one preparation runs at a time, and none
    // while a start of playback is already rendering.
    if (preparingSkim_ || isRendering_)
        co_return;
    preparingSkim_ = true;
    QPointer<StudioModel> self(this);
    try {
        auto rendering = ensureRendered();
        co_await rendering;
    } catch (...) {
        // Skimming stays silent; the next movement tries again.
    }
    // Cleared after success and failure alike; otherwise no later movement could prepare a mix.
    if (self)
        preparingSkim_ = false;
}

void StudioModel::endSkimSound()
{
    // Voids the pending pause timer. The player is only paused, so the next skim can use it again.
    ++skimStopToken_;
    if (skimPlayer_)
        skimPlayer_->pause();
    lastSkimSound_ = -1;
}

// MARK: - Audition

void StudioModel::audition(const QUuid& id)
{
    // Asking for the clip that is already being auditioned ends it, also while it still renders,
    // because auditioning_ is set before the render starts.
    if (auditioning_ == id) {
        stopAudition();
        return;
    }
    stopAudition();
    // Ends the mix and voids a start that is still rendering, which would otherwise sound over the
    // audition.
    stop();
    const auto at = locate(id);
    if (!at)
        return;
    const Track& track = tracks_[at->track];
    // Mute and solo are ignored, so a muted clip can be heard alone. The gain is capped at 1 as a
    // player volume: 1.5 times 0.9 plays at 1, though the mix uses 1.35.
    const float gain = float(std::min(track.volume * masterVolume_, 1.0));
    clearError();
    setAuditioning(id);
    // Taken after stopAudition(), which raises the token itself and would void this audition if it
    // ran later.
    const quint64 token = ++auditionToken_;
    runAudition(token, track.clips[at->clip], gain);
}

// The clip is a copy, so it may be edited or removed in the project while it renders.
QCoro::Task<> StudioModel::runAudition(quint64 token, Clip clip, float gain)
{
    QPointer<StudioModel> self(this);
    struct Rendered {
        std::shared_ptr<AudioBuffer> buffer;
        QString path;
    };
    QString path;
    try {
        path = scratchPath();
    } catch (...) {
        setError(sentenceOf(std::current_exception()));
        // Also clears auditioning_, so the clip doesn't stay marked when nothing will play.
        stopAudition();
        co_return;
    }
    auto render = [clip, path] {
        auto buffer = std::make_shared<AudioBuffer>(renderClip(clip));
        try {
            writeRender(path, *buffer);
        } catch (...) {
            // A write that failed may have left part of a file, and the path would be lost with
            // the exception.
            removeScratchFile(path);
            throw;
        }
        return Rendered{buffer, path};
    };
    auto job = Async::run(std::move(render));
    Rendered rendered;
    std::exception_ptr failure;
    try {
        rendered = co_await job;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || token != auditionToken_) {
        // Superseded or stopped meanwhile: nobody will play this file.
        removeScratchFile(rendered.path);
        co_return;
    }
    if (failure) {
        setError(sentenceOf(failure));
        stopAudition();
        co_return;
    }
    auto started = makePlayer();
    started->setBuffer(std::move(*rendered.buffer));
    started->setVolume(gain);
    const double seconds = started->duration();
    // From here stopAudition() removes the file; until now this coroutine had to. It is set before
    // play(), so a failed start cleans up through the same call.
    auditionFile_ = rendered.path;
    auditionPlayer_ = std::move(started);
    if (!auditionPlayer_->play()) {
        setError(wouldNotStartSentence());
        stopAudition();
        co_return;
    }
    // Nothing polls the player, so a timer ends the audition: 2 s of sound gives 2050 ms. The
    // token keeps it from ending a later audition.
    clock().singleShot(qint64(std::ceil((seconds + restartMargin) * 1000.0)), this, [this, token] {
        if (token == auditionToken_)
            stopAudition();
    });
}

void StudioModel::stopAudition()
{
    // Voids a render still under way, whose coroutine then removes its own file. Calling this with
    // no audition running is harmless.
    ++auditionToken_;
    if (auditionPlayer_) {
        auditionPlayer_->stop();
        auditionPlayer_.reset();
    }
    if (!auditionFile_.isEmpty()) {
        removeScratchFile(auditionFile_);
        auditionFile_.clear();
    }
    setAuditioning(std::nullopt);
}

void StudioModel::setBins(const QList<float>& bins, const QString& source)
{
    bool any = false;
    // Peaks change only what is drawn and metered, not the sound, so there is no changed(): the
    // mix stays valid and playback goes on.
    for (Track& track : tracks_)
        for (Clip& c : track.clips)
            if (c.source == source) {
                c.bins = bins;
                any = true;
            }
    if (any)
        emit tracksChanged();
}

// Three unreadable clips that play on give "“Rain” and 2 other clips couldn't be read and play as
// silence." followed by the reason. The reason belongs to the clip that is named, as both come
// from the first failure.
QString StudioModel::unrenderedClipsSentence(const QStringList& names, const QString& reason, bool unreadable,
                                             Unrenderable unrenderable)
{
    if (names.isEmpty())
        return {};
    const bool one = names.size() == 1;
    QString who = QStringLiteral("\u201C%1\u201D").arg(names.first());
    if (names.size() == 2)
        who += QStringLiteral(" and 1 other clip");
    else if (!one)
        who += QStringLiteral(" and %1 other clips").arg(names.size() - 1);
    QString text;
    if (unrenderable == Unrenderable::failTheMix)
        text = who + (unreadable ? QStringLiteral(" couldn't be read, so the mix wasn't made.")
                                 : QStringLiteral(" couldn't be processed, so the mix wasn't made."));
    else if (unreadable)
        text = who + (one ? QStringLiteral(" couldn't be read and plays as silence.")
                          : QStringLiteral(" couldn't be read and play as silence."));
    else
        text = who + (one ? QStringLiteral(" plays as silence.") : QStringLiteral(" play as silence."));
    if (!reason.isEmpty())
        text += QLatin1Char(' ') + reason;
    return text;
}
