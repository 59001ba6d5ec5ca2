/*
 * Moves and trims clips during a pointer gesture, with snapping to nearby edges. beginDrag() takes
 * the undo snapshot and records where everything started; drag() and trim() then work from that
 * record, and endDrag() drops it. So dx and dTracks are totals since the start of the gesture, not
 * steps since the last call, and rounding or snapping never adds up.
 */
#include "Core/Studio/StudioModel.h"

#include <algorithm>
#include <cmath>

// MARK: - Drag, trim and snapping

std::optional<double> StudioModel::nearestEdge(double time, const QSet<QUuid>& excluding) const
{
    if (!snap_ || !(zoom_ > 0))
        return std::nullopt;
    std::optional<double> best;
    // The reach is fixed in screen points, so it shrinks in time as the zoom grows: 8 points at
    // zoom 40 would reach 0.2. The comparison below is strict, so on a tie the edge considered
    // first wins.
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
    // A clip outside the selection is dragged alone and replaces the selection.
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
    // These are track indices: highest ends as the largest and lowest as the smallest in the
    // group.
    int lowest = highest;
    for (const auto& [member, entry] : dragGroup_) {
        group.insert(member);
        earliest = std::min(earliest, entry.offset);
        highest = std::max(highest, entry.track);
        lowest = std::min(lowest, entry.track);
    }

    double start = std::max(dragOrigin_->offset + dx, 0.0);
    // The group's own clips are left out, or they would snap to themselves. The start is tried
    // first, and the end only when the start finds no edge.
    std::optional<double> edge = nearestEdge(start, group);
    if (edge) {
        start = *edge;
    } else if ((edge = nearestEdge(start + length, group))) {
        start = *edge - length;
    }
    setSnapEdge(edge);
    // The earliest clip stops the whole group at 0, which keeps the spacing: with the dragged clip
    // at 5, another at 2 and dx -4, the shift is -2 and they land at 3 and 0.
    const double shift = std::max(start - dragOrigin_->offset, -earliest);

    // Going one past the last track makes a new one: with 3 tracks, highest 2 and dTracks 1, a
    // fourth is added and the clamp below allows the shift of 1.
    if (highest + dTracks == tracks_.size())
        tracks_.append(newTrack());
    const int trackShift = std::clamp(dTracks, -lowest, int(tracks_.size()) - 1 - highest);

    for (const auto& [member, entry] : dragGroup_) {
        // Looked up afresh for each member, since taking out and appending clips changes the
        // indices of others.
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
    const double s = c.speed();
    std::optional<double> edge;
    if (!fromStart) {
        double end = origin.offset + (origin.srcEnd - origin.srcStart) / s + dx;
        if ((edge = nearestEdge(end, {id})))
            end = *edge;
        // Timeline time becomes source time through the speed: at speed 2, a source range 0 to 4
        // is 2 long; with dx 0.5 the end is 2.5 after the offset and srcEnd becomes 5, or
        // sourceDuration if that is less.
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
        // The offset follows the limited source start, not the pointer, so the clip's end stays
        // put: offset 1, srcStart 0.5, speed 1 and dx -2 give srcStart 0 and offset 0.5.
        c.offset = std::max(origin.offset + (srcStart - origin.srcStart) / s, 0.0);
    }
    setSnapEdge(edge);
    *clipAt(*at) = c;
    emit tracksChanged();
    changed();
}

void StudioModel::endDrag()
{
    // Without an origin, drag() and trim() do nothing until the next beginDrag(). The edits
    // already made stand.
    dragOrigin_.reset();
    dragGroup_.clear();
    setSnapEdge(std::nullopt);
}
