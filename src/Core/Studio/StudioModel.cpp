#include "Core/Studio/StudioModel.h"

#include "Platform/AppPaths.h"
#include "Platform/Clock.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

constexpr double offsetEpsilon = 0.0005;
constexpr double duplicateGap = 0.05;
constexpr double maximumMaster = 1.5;
constexpr qint64 effectEditIntervalMs = 1000;

// Stores value in field; true when it changed.
template <class T, class U>
bool assign(T& field, U&& value)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}

double speedFactor(const EffectSettings& fx)
{
    return std::max(fx.speed, 0.25);
}

} // namespace

// MARK: - Clip

double StudioModel::Clip::length() const
{
    return std::max((srcEnd - srcStart) / speedFactor(fx), shortestRange);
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
    // folder that is not this user's alone is left as it is; writing a render there fails with
    // its reason.
    QString scratch = options_.scratchFolder;
    try {
        if (scratch.isEmpty())
            scratch = AppPaths::tempFolder(QStringLiteral("Studio"));
    } catch (const AppPaths::TempFolderError&) {
        return;
    }
    QDir folder(scratch);
    folder.mkpath(QStringLiteral("."));
    for (const QString& leftover : folder.entryList({QStringLiteral("render-*.wav")}, QDir::Files | QDir::NoSymLinks))
        folder.remove(leftover);
}

StudioModel::~StudioModel()
{
    // The players go with the model; their temporary files go too.
    ++playToken_;
    ++auditionToken_;
    if (!renderedFile_.isEmpty())
        QFile::remove(renderedFile_);
    if (!auditionFile_.isEmpty())
        QFile::remove(auditionFile_);
}

Clock& StudioModel::clock() const
{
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
    if (assign(error_, sentence))
        emit errorChanged();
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
    QSet<QUuid> chosen = selection();
    if (chosen.contains(id)) {
        chosen.remove(id);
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
    if (selected_ && !locate(*selected_))
        setSelected(std::nullopt);
}

// MARK: - Building blocks

void StudioModel::pushHistory()
{
    history_.append(tracks_);
    while (history_.size() > historyDepth)
        history_.removeFirst();
    emit historyChanged();
}

void StudioModel::changed()
{
    ++revision_;
    if (isPlaying_)
        stop();
}

void StudioModel::restartIfWasPlaying(bool wasPlaying)
{
    if (wasPlaying)
        play();
}

StudioModel::Track StudioModel::newTrack() const
{
    Track track;
    track.id = QUuid::createUuid();
    track.name = QStringLiteral("Track ") + QString::number(tracks_.size() + 1);
    track.colorIndex = int(tracks_.size());
    return track;
}

int StudioModel::trackWithRoom(double from, double length)
{
    const auto hasRoom = [&](const Track& track) {
        return std::none_of(track.clips.begin(), track.clips.end(),
                            [&](const Clip& c) { return c.offset < from + length && from < c.end(); });
    };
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
    if (track < 0 || track >= tracks_.size())
        return;
    tracks_[track].clips.append(clip);
    emit tracksChanged();
    setSelected(clip.id);
    setAlso({});
}

// MARK: - Undo and tracks

void StudioModel::undo()
{
    if (history_.isEmpty())
        return;
    QList<Track> snapshot = history_.takeLast();
    emit historyChanged();
    setTracks(std::move(snapshot));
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
    for (Track& track : tracks_) {
        if (track.id != id)
            continue;
        if (track.colorIndex == index)
            return;
        pushHistory();
        track.colorIndex = index;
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
        change(track);
        emit tracksChanged();
        const bool wasPlaying = isPlaying_;
        changed();
        restartIfWasPlaying(wasPlaying);
        return;
    }
}

void StudioModel::setMaster(double value)
{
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
        const qsizetype before = track.clips.size();
        for (qsizetype i = 0; i < before; ++i) {
            if (!chosen.contains(track.clips[i].id))
                continue;
            Clip copy = track.clips[i];
            copy.id = QUuid::createUuid();
            copy.offset = track.clips[i].end() + duplicateGap;
            track.clips.append(copy);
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
    const double playedEnd = c.offset + (c.srcEnd - c.srcStart) / speedFactor(c.fx);
    return time - c.offset > shortestCut && std::min(c.end(), playedEnd) - time > shortestCut;
}

QUuid StudioModel::cut(int track, int index, double time)
{
    QList<Clip>& clips = tracks_[track].clips;
    Clip left = clips[index];
    Clip right = left;
    const double d = (time - left.offset) * speedFactor(left.fx);
    if (left.fx.reverse) {
        const double point = left.srcEnd - d;
        left.srcStart = point;
        right.srcEnd = point;
    } else {
        const double point = left.srcStart + d;
        left.srcEnd = point;
        right.srcStart = point;
    }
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
        const auto at = locate(id);
        if (!at || !lies(tracks_[at->track].clips[at->clip], time))
            continue;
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
    if (selection().size() >= 2) {
        splitSelection(skimTime_.value_or(playhead_));
        return;
    }
    if (!skimTime_) {
        splitAtPlayhead();
        return;
    }
    const double s = *skimTime_;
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
        at = locate(focus->id);
    }
    if (!at || clipAt(*at)->fx == fx)
        return;
    const qint64 now = clock().nowMs();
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
    Clip c = *clipAt(*at);
    if (start && std::isfinite(*start))
        c.srcStart = std::max(0.0, std::min(std::max(*start, 0.0), c.srcEnd - shortestRange));
    if (end && std::isfinite(*end))
        c.srcEnd = std::max(std::min(*end, c.sourceDuration), c.srcStart + shortestRange);
    if (c.srcStart == clipAt(*at)->srcStart && c.srcEnd == clipAt(*at)->srcEnd)
        return;
    pushHistory();
    *clipAt(*at) = c;
    emit tracksChanged();
    changed();
}

void StudioModel::rename(const QUuid& id, const QString& name)
{
    const auto at = locate(id);
    if (!at || clipAt(*at)->name == name)
        return;
    clipAt(*at)->name = name;
    emit tracksChanged();
}

// MARK: - Drag, trim and snapping

std::optional<double> StudioModel::nearestEdge(double time, const QSet<QUuid>& excluding) const
{
    if (!snap_ || !(zoom_ > 0))
        return std::nullopt;
    std::optional<double> best;
    double bestDistance = snapPoints / zoom_;
    const auto consider = [&](double edge) {
        const double distance = std::abs(edge - time);
        if (distance < bestDistance) {
            best = edge;
            bestDistance = distance;
        }
    };
    consider(0);
    consider(playhead_);
    for (const Track& track : tracks_)
        for (const Clip& c : track.clips) {
            if (excluding.contains(c.id))
                continue;
            consider(c.offset);
            consider(c.end());
        }
    return best;
}

void StudioModel::beginDrag(const QUuid& id)
{
    const auto at = locate(id);
    if (!at)
        return;
    pushHistory();
    QSet<QUuid> chosen = selection();
    if (!chosen.contains(id))
        chosen = {id};
    const Clip& c = *clipAt(*at);
    dragOrigin_ = DragOrigin{id, c.offset, at->track, c.srcStart, c.srcEnd};
    setSelected(id);
    chosen.remove(id);
    setAlso(chosen);
    chosen.insert(id);
    dragGroup_.clear();
    for (int t = 0; t < tracks_.size(); ++t)
        for (const Clip& member : tracks_[t].clips)
            if (chosen.contains(member.id))
                dragGroup_.append({member.id, GroupEntry{member.offset, t}});
}

void StudioModel::drag(const QUuid& id, double dx, int dTracks)
{
    if (!dragOrigin_ || dragOrigin_->id != id || dragGroup_.isEmpty() || !std::isfinite(dx))
        return;
    const auto at = locate(id);
    if (!at)
        return;
    const double length = clipAt(*at)->length();
    QSet<QUuid> group;
    double earliest = dragGroup_.first().second.offset;
    int highest = dragGroup_.first().second.track;
    int lowest = highest;
    for (const auto& [member, entry] : dragGroup_) {
        group.insert(member);
        earliest = std::min(earliest, entry.offset);
        highest = std::max(highest, entry.track);
        lowest = std::min(lowest, entry.track);
    }

    double start = std::max(dragOrigin_->offset + dx, 0.0);
    std::optional<double> edge = nearestEdge(start, group);
    if (edge) {
        start = *edge;
    } else if ((edge = nearestEdge(start + length, group))) {
        start = *edge - length;
    }
    setSnapEdge(edge);
    const double shift = std::max(start - dragOrigin_->offset, -earliest);

    if (highest + dTracks == tracks_.size())
        tracks_.append(newTrack());
    const int trackShift = std::clamp(dTracks, -lowest, int(tracks_.size()) - 1 - highest);

    for (const auto& [member, entry] : dragGroup_) {
        const auto from = locate(member);
        if (!from)
            continue;
        Clip moved = tracks_[from->track].clips.takeAt(from->clip);
        moved.offset = std::max(entry.offset + shift, 0.0);
        tracks_[entry.track + trackShift].clips.append(moved);
    }
    emit tracksChanged();
    changed();
}

void StudioModel::trim(const QUuid& id, bool fromStart, double dx)
{
    if (!dragOrigin_ || dragOrigin_->id != id || !std::isfinite(dx))
        return;
    const auto at = locate(id);
    if (!at)
        return;
    const DragOrigin origin = *dragOrigin_;
    Clip c = *clipAt(*at);
    const double s = speedFactor(c.fx);
    std::optional<double> edge;
    if (!fromStart) {
        double end = origin.offset + (origin.srcEnd - origin.srcStart) / s + dx;
        if ((edge = nearestEdge(end, {id})))
            end = *edge;
        double srcEnd = std::min(origin.srcStart + s * (end - origin.offset), c.sourceDuration);
        c.srcStart = origin.srcStart;
        c.srcEnd = std::max(srcEnd, origin.srcStart + shortestRange);
        c.offset = origin.offset;
    } else {
        // The start never goes before the project's start, so the audio stays where it is drawn.
        double start = std::max(origin.offset + dx, 0.0);
        if ((edge = nearestEdge(start, {id})))
            start = std::max(*edge, 0.0);
        double srcStart = std::max(origin.srcStart + s * (start - origin.offset), 0.0);
        srcStart = std::min(srcStart, origin.srcEnd - shortestRange);
        c.srcStart = srcStart;
        c.srcEnd = origin.srcEnd;
        c.offset = std::max(origin.offset + (srcStart - origin.srcStart) / s, 0.0);
    }
    setSnapEdge(edge);
    *clipAt(*at) = c;
    emit tracksChanged();
    changed();
}

void StudioModel::endDrag()
{
    dragOrigin_.reset();
    dragGroup_.clear();
    setSnapEdge(std::nullopt);
}

// MARK: - Mixdown (StudioPlayback.cpp holds the rest)

void StudioModel::setBins(const QList<float>& bins, const QString& source)
{
    bool any = false;
    for (Track& track : tracks_)
        for (Clip& c : track.clips)
            if (c.source == source) {
                c.bins = bins;
                any = true;
            }
    if (any)
        emit tracksChanged();
}

QString StudioModel::silentClipsSentence(const QStringList& names, const QString& reason)
{
    if (names.isEmpty())
        return {};
    QString text;
    if (names.size() == 1)
        text = QStringLiteral("\u201C%1\u201D couldn't be read and plays as silence.").arg(names.first());
    else
        text = QStringLiteral("\u201C%1\u201D and %2 other clips couldn't be read and play as silence.")
                   .arg(names.first())
                   .arg(names.size() - 1);
    if (!reason.isEmpty())
        text += QLatin1Char(' ') + reason;
    return text;
}
