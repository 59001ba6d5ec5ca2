/*
 * Carries out the studio's single-step edits on tracks and clips: undo, deleting, duplicating,
 * muting, cutting, and the setters for effects, position and source range. Edits that can be
 * undone call pushHistory() before their first write, and after the checks that would make them do
 * nothing, so a refused edit leaves no empty undo step. They then emit tracksChanged() and in most
 * cases call changed(). Cutting runs through lies(), which decides whether a cut is allowed, and
 * cut(), which makes it.
 */
#include "Core/Studio/StudioModel.h"

#include "Platform/Clock.h"

#include <algorithm>
#include <cmath>

namespace {

// An offset that moves by no more than this counts as unchanged in setOffset().
constexpr double offsetEpsilon = 0.0005;
constexpr double duplicateGap = 0.05;
constexpr double maximumMaster = 1.5;
constexpr qint64 effectEditIntervalMs = 1000;

} // namespace

// MARK: - Undo and tracks

void StudioModel::undo()
{
    if (history_.isEmpty())
        return;
    // The snapshot leaves the history as it is restored, so each call goes one step further back.
    QList<Track> snapshot = history_.takeLast();
    emit historyChanged();
    setTracks(std::move(snapshot));
    // The restored tracks may lack a clip that is selected now, so the selection is checked after
    // they are in place.
    dropMissingSelected();
    changed();
}

void StudioModel::addTrack()
{
    pushHistory();
    tracks_.append(newTrack());
    emit tracksChanged();
    changed();
}

void StudioModel::setTrackColor(const QUuid& id, int index)
{
    if (index < 0)
        return;
    for (int t = 0; t < tracks_.size(); ++t) {
        if (tracks_[t].id != id)
            continue;
        if (tracks_[t].colorIndex == index)
            return;
        // The snapshot shares the list until it is written: the track is reached again after it,
        // so the write goes to the list's own copy and the snapshot keeps the old colour.
        pushHistory();
        tracks_[t].colorIndex = index;
        emit tracksChanged();
        return;
    }
}

void StudioModel::removeTrack(const QUuid& id)
{
    for (int t = 0; t < tracks_.size(); ++t) {
        if (tracks_[t].id != id)
            continue;
        pushHistory();
        tracks_.removeAt(t);
        emit tracksChanged();
        dropMissingSelected();
        changed();
        return;
    }
}

// Takes no snapshot and does not call changed(), unlike edits to the clips' arrangement; the
// signal goes out only when the name differs.
void StudioModel::renameTrack(const QUuid& id, const QString& name)
{
    for (Track& track : tracks_) {
        if (track.id != id)
            continue;
        if (track.name != name) {
            track.name = name;
            emit tracksChanged();
        }
        return;
    }
}

void StudioModel::setTrack(const QUuid& id, const std::function<void(Track&)>& change)
{
    for (Track& track : tracks_) {
        if (track.id != id)
            continue;
        // change gets the track inside tracks_ itself, so it must not add or remove tracks, which
        // could leave its reference dangling. No snapshot is taken here.
        change(track);
        emit tracksChanged();
        // Read before changed(), so the restart goes by the state before the edit whatever
        // changed() does to playback.
        const bool wasPlaying = isPlaying_;
        changed();
        restartIfWasPlaying(wasPlaying);
        return;
    }
}

void StudioModel::setMaster(double value)
{
    // std::clamp would let NaN through, and NaN differs even from itself, so it would be stored.
    // Infinities are fine: they clamp to 0 or maximumMaster.
    if (std::isnan(value))
        return;
    const double clamped = std::clamp(value, 0.0, maximumMaster);
    if (masterVolume_ != clamped) {
        masterVolume_ = clamped;
        emit masterVolumeChanged();
    }
    const bool wasPlaying = isPlaying_;
    changed();
    restartIfWasPlaying(wasPlaying);
}

// MARK: - Deleting, duplicating, muting

void StudioModel::deleteSelected()
{
    const QSet<QUuid> chosen = selection();
    if (chosen.isEmpty())
        return;
    pushHistory();
    for (Track& track : tracks_)
        track.clips.removeIf([&](const Clip& c) { return chosen.contains(c.id); });
    emit tracksChanged();
    setSelected(std::nullopt);
    setAlso({});
    changed();
}

void StudioModel::duplicateSelected()
{
    const QSet<QUuid> chosen = selection();
    if (chosen.isEmpty())
        return;
    pushHistory();
    std::optional<QUuid> first;
    QSet<QUuid> others;
    for (Track& track : tracks_) {
        // The count is taken before copies are appended, so the loop does not reach the copies and
        // duplicate them again.
        const qsizetype before = track.clips.size();
        for (qsizetype i = 0; i < before; ++i) {
            if (!chosen.contains(track.clips[i].id))
                continue;
            Clip copy = track.clips[i];
            copy.id = QUuid::createUuid();
            // A clip from 1 to 3 gets its copy at 3.05.
            copy.offset = track.clips[i].end() + duplicateGap;
            track.clips.append(copy);
            // The first copy in track order becomes the main selection and the rest join it, so
            // the copies are selected instead of their originals.
            if (!first)
                first = copy.id;
            else
                others.insert(copy.id);
        }
    }
    emit tracksChanged();
    setSelected(first);
    setAlso(others);
    changed();
}

void StudioModel::toggleMuteSelection()
{
    const QSet<QUuid> chosen = selection();
    if (chosen.isEmpty())
        return;
    // A mixed selection is muted as a whole; only when all its clips are already muted are they
    // unmuted. With one clip muted and one sounding, the first call mutes both and the next
    // unmutes both.
    bool anySounding = false;
    for (const Track& track : tracks_)
        for (const Clip& c : track.clips)
            if (chosen.contains(c.id) && !c.muted)
                anySounding = true;
    pushHistory();
    for (Track& track : tracks_)
        for (Clip& c : track.clips)
            if (chosen.contains(c.id))
                c.muted = anySounding;
    emit tracksChanged();
    const bool wasPlaying = isPlaying_;
    changed();
    restartIfWasPlaying(wasPlaying);
}

void StudioModel::toggleMute(const QUuid& id)
{
    const auto at = locate(id);
    if (!at)
        return;
    pushHistory();
    clipAt(*at)->muted = !clipAt(*at)->muted;
    emit tracksChanged();
    const bool wasPlaying = isPlaying_;
    changed();
    restartIfWasPlaying(wasPlaying);
}

// MARK: - Cutting

// Whether a cut at time leaves more than shortestCut of timeline on both sides, measured against
// the clip's real extent (a very short source range is drawn longer than it plays).
bool StudioModel::lies(const Clip& c, double time) const
{
    const double playedEnd = c.offset + (c.srcEnd - c.srcStart) / c.speed();
    return time - c.offset > shortestCut && std::min(c.end(), playedEnd) - time > shortestCut;
}

// Cuts one clip in two and returns the id of the right part; the left keeps the old id. It checks
// nothing and takes no snapshot: the caller must first have had lies() accept the time and have
// called pushHistory().
QUuid StudioModel::cut(int track, int index, double time)
{
    QList<Clip>& clips = tracks_[track].clips;
    Clip left = clips[index];
    Clip right = left;
    const double d = (time - left.offset) * left.speed();
    // A reversed clip plays from srcEnd down, so its left part holds the later source. With offset
    // 10, speed 2, source 1 to 9 and a cut at 11, d is 2: forward gives 1 to 3 and 3 to 9,
    // reversed gives 7 to 9 and 1 to 7.
    if (left.fx.reverse) {
        const double point = left.srcEnd - d;
        left.srcStart = point;
        right.srcEnd = point;
    } else {
        const double point = left.srcStart + d;
        left.srcEnd = point;
        right.srcStart = point;
    }
    // The fades at the join are cleared so that the sound does not dip there; the outer fades
    // stay.
    left.fx.fadeOut = 0;
    right.id = QUuid::createUuid();
    right.offset = time;
    right.fx.fadeIn = 0;
    clips[index] = left;
    clips.insert(index + 1, right);
    emit tracksChanged();
    return right.id;
}

void StudioModel::splitAtPlayhead()
{
    std::optional<Location> target;
    // The selected clip has first claim; otherwise the first clip in track order that can be cut
    // at the playhead is taken. The inner break leaves one track, and !target in the loop
    // condition ends the search.
    if (selected_)
        if (const auto at = locate(*selected_); at && lies(tracks_[at->track].clips[at->clip], playhead_))
            target = at;
    for (int t = 0; !target && t < tracks_.size(); ++t)
        for (int c = 0; c < tracks_[t].clips.size(); ++c)
            if (lies(tracks_[t].clips[c], playhead_)) {
                target = Location{t, c};
                break;
            }
    if (!target)
        return;
    pushHistory();
    const QUuid right = cut(target->track, target->clip, playhead_);
    setSelected(right);
    setAlso({});
    changed();
}

void StudioModel::split(const QUuid& id, double time)
{
    if (!std::isfinite(time))
        return;
    // The split goes through the selection and the playhead, so both change even if no cut
    // follows. splitAtPlayhead() may still pick another clip when this one cannot be cut at that
    // time.
    setSelected(id);
    setAlso({});
    setPlayhead(std::max(time, 0.0));
    splitAtPlayhead();
}

void StudioModel::splitSelection(double time)
{
    // Visit the selected clips in project order, so the first right part is the topmost.
    const QSet<QUuid> chosen = selection();
    QList<QUuid> order;
    for (const Track& track : tracks_)
        for (const Clip& c : track.clips)
            if (chosen.contains(c.id))
                order.append(c.id);
    QList<QUuid> rights;
    for (const QUuid& id : order) {
        // Located by id each time, because every cut inserts a clip and shifts the indices after
        // it.
        const auto at = locate(id);
        if (!at || !lies(tracks_[at->track].clips[at->clip], time))
            continue;
        // One snapshot before the first real cut makes the whole group a single undo step.
        if (rights.isEmpty())
            pushHistory();
        rights.append(cut(at->track, at->clip, time));
    }
    if (rights.isEmpty())
        return;
    setSelected(rights.first());
    setAlso(QSet<QUuid>(rights.begin() + 1, rights.end()));
    changed();
}

void StudioModel::splitAtSkimmer(std::optional<QUuid> preferring)
{
    splitAtSkimmer(preferring, skimTime_);
}

// Chooses what to cut, in this order: two or more selected clips are all cut at the skimmer, or at
// the playhead without one; with no skimmer, the cut is at the playhead; then the preferred clip,
// if it can be cut there; last, the playhead moves to the skimmer and the usual choice is made. A
// skimmer that is not finite counts as none.
void StudioModel::splitAtSkimmer(std::optional<QUuid> preferring, std::optional<double> skimmer)
{
    if (skimmer && !std::isfinite(*skimmer))
        skimmer.reset();
    if (selection().size() >= 2) {
        splitSelection(skimmer.value_or(playhead_));
        return;
    }
    if (!skimmer) {
        splitAtPlayhead();
        return;
    }
    const double s = *skimmer;
    if (preferring)
        if (const auto c = clip(*preferring); c && lies(*c, s)) {
            split(*preferring, s);
            return;
        }
    setPlayhead(s);
    splitAtPlayhead();
}

// MARK: - Inspector setters

void StudioModel::setFX(const EffectSettings& fx)
{
    std::optional<Location> at;
    if (selected_) {
        at = locate(*selected_);
    } else if (const auto focus = focusClip()) {
        // The focused clip is used only when nothing is selected.
        at = locate(focus->id);
    }
    if (!at || clipAt(*at)->fx == fx)
        return;
    const qint64 now = clock().nowMs();
    // A run of quick changes, as from a moving slider, shares snapshots. The time is stored only
    // when one is taken: edits at 0, 400, 900 and 1300 ms take snapshots at 0 and 1300.
    if (!lastEditPushMs_ || now - *lastEditPushMs_ > effectEditIntervalMs) {
        pushHistory();
        lastEditPushMs_ = now;
    }
    clipAt(*at)->fx = fx;
    emit tracksChanged();
    changed();
}

void StudioModel::setOffset(const QUuid& id, double time)
{
    if (!std::isfinite(time))
        return;
    const auto at = locate(id);
    if (!at)
        return;
    const double offset = std::max(time, 0.0);
    if (std::abs(offset - clipAt(*at)->offset) <= offsetEpsilon)
        return;
    pushHistory();
    clipAt(*at)->offset = offset;
    emit tracksChanged();
    changed();
}

void StudioModel::setSourceRange(const QUuid& id, std::optional<double> start, std::optional<double> end)
{
    const auto at = locate(id);
    if (!at)
        return;
    // The limits are applied to a copy, so a request that ends up changing nothing returns before
    // the snapshot.
    Clip c = *clipAt(*at);
    if (start && std::isfinite(*start))
        c.srcStart = std::max(0.0, std::min(std::max(*start, 0.0), c.srcEnd - shortestRange));
    // Measured against the start just set, so the range keeps its minimum length when both ends
    // are given. That minimum is applied last and wins over sourceDuration.
    if (end && std::isfinite(*end))
        c.srcEnd = std::max(std::min(*end, c.sourceDuration), c.srcStart + shortestRange);
    if (c.srcStart == clipAt(*at)->srcStart && c.srcEnd == clipAt(*at)->srcEnd)
        return;
    pushHistory();
    *clipAt(*at) = c;
    emit tracksChanged();
    changed();
}

// Like renameTrack(), takes no snapshot and does not call changed().
void StudioModel::rename(const QUuid& id, const QString& name)
{
    const auto at = locate(id);
    if (!at || clipAt(*at)->name == name)
        return;
    clipAt(*at)->name = name;
    emit tracksChanged();
}
