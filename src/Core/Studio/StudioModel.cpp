/*
 * Holds the state of the multitrack project and the small steps that edits are built from. The
 * setters go through assign, so a signal goes out only when a value really changed. A clip is
 * found by walking the tracks in order, and the selection is one primary clip plus a set of
 * others, which selection() joins while leaving out ids whose clips are gone. An edit takes
 * pushHistory() before it touches the tracks and calls changed() after, which raises the revision
 * that a rendered mix is checked against and stops playback.
 */
#include "Core/Studio/StudioModel.h"

#include "Audio/EffectRenderer.h"
#include "Platform/AppPaths.h"
#include "Platform/Clock.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace {

// Stores value in field; true when it changed.
template <class T, class U>
bool assign(T& field, U&& value)
{
    // The comparison comes first, so an equal value is neither copied nor moved and the caller
    // sends no signal.
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}

} // namespace

// MARK: - Clip

double StudioModel::Clip::length() const
{
    // A range of 2 to 10 s at speed 2 lasts (10 - 2) / 2 = 4 s. An empty or reversed range still
    // gets 0.02 s, so end() lies after offset.
    return std::max((srcEnd - srcStart) / speed(), shortestRange);
}

// MARK: - Life

StudioModel::StudioModel(QObject* parent)
    : StudioModel(Options{}, parent)
{
}

StudioModel::StudioModel(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
{
    // Mixes and auditions left by an earlier run that ended without cleaning up. A temporary
    // folder that is not this user's alone is left as it is: the start says why, and writing a
    // render there fails with its reason.
    QString scratch = options_.scratchFolder;
    try {
        if (scratch.isEmpty())
            scratch = AppPaths::tempFolder(QStringLiteral("Studio"));
    } catch (const AppPaths::TempFolderError&) {
        return;
    }
    // A folder given in the options is created and cleared in the same way as the default one.
    QDir().mkpath(scratch);
    EffectRenderer::removeRendersLeft(scratch);
}

StudioModel::~StudioModel()
{
    // The players go with the model; their temporary files go too.
    ++playToken_;
    // Raising both tokens voids the timers and coroutines that still carry an older one.
    ++auditionToken_;
    // A mix file that is still being written is left alone here; writeMixFile later finds the
    // model gone and removes it.
    dropMixFile(renderedFile_);
    removeScratchFile(auditionFile_);
}

Clock& StudioModel::clock() const
{
    // The injected clock is not owned and is read on each call, so it must live as long as the
    // model uses it.
    return options_.clock ? *options_.clock : Clock::system();
}

// MARK: - Observable state

void StudioModel::setName(const QString& name)
{
    if (assign(name_, name))
        emit nameChanged();
}

void StudioModel::setSelected(std::optional<QUuid> id)
{
    if (assign(selected_, id))
        emit selectedChanged();
}

void StudioModel::setAlso(const QSet<QUuid>& ids)
{
    if (assign(also_, ids))
        emit alsoChanged();
}

void StudioModel::setZoom(double zoom)
{
    if (assign(zoom_, zoom))
        emit zoomChanged();
}

void StudioModel::setTool(Tool tool)
{
    if (assign(tool_, tool))
        emit toolChanged();
}

void StudioModel::setSnap(bool on)
{
    if (assign(snap_, on))
        emit snapChanged();
}

void StudioModel::setSkimming(bool on)
{
    if (assign(skimming_, on))
        emit skimmingChanged();
}

void StudioModel::setAudioSkimming(bool on)
{
    if (assign(audioSkimming_, on))
        emit audioSkimmingChanged();
}

void StudioModel::clearError()
{
    setError({});
}

void StudioModel::setError(const QString& sentence)
{
    // The stored sentence signals only on a change, but failed() goes out for each non-empty call,
    // so the same failure twice in a row is announced twice. Clearing announces nothing.
    if (assign(error_, sentence))
        emit errorChanged();
    if (!sentence.isEmpty())
        emit failed(sentence);
}

void StudioModel::setTracks(QList<Track> tracks)
{
    if (assign(tracks_, std::move(tracks)))
        emit tracksChanged();
}

void StudioModel::setPlayhead(double seconds)
{
    if (assign(playhead_, seconds))
        emit playheadChanged();
}

void StudioModel::setIsPlaying(bool on)
{
    if (assign(isPlaying_, on))
        emit isPlayingChanged();
}

void StudioModel::setIsRendering(bool on)
{
    if (assign(isRendering_, on))
        emit isRenderingChanged();
}

void StudioModel::setLevel(double value)
{
    if (assign(level_, value))
        emit levelChanged();
}

void StudioModel::setTrackLevels(QHash<QUuid, double> levels)
{
    if (assign(trackLevels_, std::move(levels)))
        emit trackLevelsChanged();
}

void StudioModel::setSkimTime(std::optional<double> time)
{
    if (assign(skimTime_, time))
        emit skimTimeChanged();
}

void StudioModel::setAuditioning(std::optional<QUuid> id)
{
    if (assign(auditioning_, id))
        emit auditioningChanged();
}

void StudioModel::setSnapEdge(std::optional<double> edge)
{
    if (assign(snapEdge_, edge))
        emit snapEdgeChanged();
}

// MARK: - Derived values

double StudioModel::duration() const
{
    // Muted clips and clips of muted tracks count too. Without clips the result is 0.
    double end = 0;
    for (const Track& track : tracks_)
        for (const Clip& c : track.clips)
            end = std::max(end, c.end());
    return end;
}

bool StudioModel::isEmpty() const
{
    return std::all_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.clips.isEmpty(); });
}

std::optional<StudioModel::Clip> StudioModel::clip(const QUuid& id) const
{
    if (const auto at = locate(id))
        return tracks_[at->track].clips[at->clip];
    return std::nullopt;
}

std::optional<StudioModel::Clip> StudioModel::selectedClip() const
{
    return selected_ ? clip(*selected_) : std::nullopt;
}

QSet<QUuid> StudioModel::selection() const
{
    // The stored ids may outlive their clips, for example after a removal, so only those found in
    // the tracks are returned.
    QSet<QUuid> wanted = also_;
    if (selected_)
        wanted.insert(*selected_);
    QSet<QUuid> result;
    if (wanted.isEmpty())
        return result;
    for (const Track& track : tracks_)
        for (const Clip& c : track.clips)
            if (wanted.contains(c.id))
                result.insert(c.id);
    return result;
}

std::optional<StudioModel::Clip> StudioModel::focusClip() const
{
    if (auto chosen = selectedClip())
        return chosen;
    // Without a selected clip, the clip under the playhead is taken, the earlier track winning.
    // The end is exclusive: where one clip ends at 4 s and the next starts there, a playhead at 4
    // s gives the second.
    for (const Track& track : tracks_)
        for (const Clip& c : track.clips)
            if (c.offset <= playhead_ && playhead_ < c.end())
                return c;
    for (const Track& track : tracks_)
        if (!track.clips.isEmpty())
            return track.clips.first();
    return std::nullopt;
}

std::optional<StudioModel::Location> StudioModel::locate(const QUuid& id) const
{
    // The indexes found here hold only until tracks or clips are added, removed or reordered, so
    // look the clip up again after such an edit.
    for (int t = 0; t < tracks_.size(); ++t) {
        const QList<Clip>& clips = tracks_[t].clips;
        for (int c = 0; c < clips.size(); ++c)
            if (clips[c].id == id)
                return Location{t, c};
    }
    return std::nullopt;
}

StudioModel::Clip* StudioModel::clipAt(const Location& at)
{
    // Writable access makes the list its own copy when an undo step still shares it, so history
    // stays as it was. The pointer must not be kept across a change of either list.
    return &tracks_[at.track].clips[at.clip];
}

// MARK: - Selection

void StudioModel::select(const QUuid& id, bool extend)
{
    if (!extend) {
        setSelected(id);
        setAlso({});
        return;
    }
    // Extending toggles the clip. With primary A and B in also_, extending to A leaves B as
    // primary and also_ empty; extending to C instead makes C primary, with A and B in also_.
    QSet<QUuid> chosen = selection();
    if (chosen.contains(id)) {
        chosen.remove(id);
        // Without a primary this falls back to the id just removed, which chosen no longer holds,
        // so a new primary is looked for.
        const QUuid primary = selected_.value_or(id);
        if (!chosen.contains(primary)) {
            // The first remaining clip in project order becomes the primary.
            std::optional<QUuid> next;
            for (const Track& track : tracks_) {
                for (const Clip& c : track.clips)
                    if (chosen.contains(c.id)) {
                        next = c.id;
                        break;
                    }
                if (next)
                    break;
            }
            setSelected(next);
        }
    } else {
        chosen.insert(id);
        setSelected(id);
    }
    // The primary is kept out of also_, so no clip is held in both places.
    if (selected_)
        chosen.remove(*selected_);
    setAlso(chosen);
}

void StudioModel::selectAll()
{
    std::optional<QUuid> first;
    QSet<QUuid> others;
    for (const Track& track : tracks_)
        for (const Clip& c : track.clips) {
            if (!first)
                first = c.id;
            else
                others.insert(c.id);
        }
    setSelected(first);
    setAlso(others);
}

void StudioModel::dropMissingSelected()
{
    // Only the primary is cleared; leftover ids in also_ do no harm because selection() filters
    // them.
    if (selected_ && !locate(*selected_))
        setSelected(std::nullopt);
}

// MARK: - Building blocks

void StudioModel::pushHistory()
{
    // Must run before the edit, since it stores the tracks as they are now. The copy shares its
    // data with tracks_ until one of them is written to. Beyond 60 steps the oldest is dropped.
    history_.append(tracks_);
    while (history_.size() > historyDepth)
        history_.removeFirst();
    emit historyChanged();
}

void StudioModel::changed()
{
    // Makes the rendered mix out of date. A start that is still rendering is not stopped:
    // ensureRendered sees the new revision and mixes again.
    ++revision_;
    if (isPlaying_)
        stop();
}

void StudioModel::restartIfWasPlaying(bool wasPlaying)
{
    // The caller must read isPlaying_ before changed(), which stops playback and clears it.
    if (wasPlaying)
        play();
}

StudioModel::Track StudioModel::newTrack() const
{
    Track track;
    track.id = QUuid::createUuid();
    // Both values come from the current count: with two tracks the new one is "Track 3" with
    // colour index 2. The track is only returned, not added.
    track.name = QStringLiteral("Track ") + QString::number(tracks_.size() + 1);
    track.colorIndex = int(tracks_.size());
    return track;
}

int StudioModel::trackWithRoom(double from, double length)
{
    const auto hasRoom = [&](const Track& track) {
        // Two spans overlap when each starts before the other ends. A clip from 2 to 5 s leaves
        // room for one starting at 5 s, because 5 < 5 is false, but not for one starting at 4.9 s.
        return std::none_of(track.clips.begin(), track.clips.end(),
                            [&](const Clip& c) { return c.offset < from + length && from < c.end(); });
    };
    // The primary clip's track is tried first, then the others from the top.
    if (selected_)
        if (const auto at = locate(*selected_); at && hasRoom(tracks_[at->track]))
            return at->track;
    for (int t = 0; t < tracks_.size(); ++t)
        if (hasRoom(tracks_[t]))
            return t;
    tracks_.append(newTrack());
    emit tracksChanged();
    return int(tracks_.size()) - 1;
}

void StudioModel::appendClip(int track, const Clip& clip)
{
    // An index outside the list is ignored, and the selection stays as it was.
    if (track < 0 || track >= tracks_.size())
        return;
    tracks_[track].clips.append(clip);
    emit tracksChanged();
    setSelected(clip.id);
    setAlso({});
}
