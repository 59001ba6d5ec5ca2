#pragma once

#include <QtGlobal>

#include <optional>

// Where the labels of an axis's ticks go. A label starts `gap` right of its tick; one that would
// cross the axis's end is moved in to end there, where that keeps clear of the label before it,
// and is left out otherwise, so no label is ever cut by the edge. Where the ticks lie closer than
// the widest label needs, only every n-th tick (counted from tick 0) has one, so labels never run
// into each other either. The choice for a tick depends on its number alone, never on which ticks
// a paint covers, so a partial repaint draws what a whole one does.
class TickLabels {
public:
    // Ticks `spacing` apart, tick 0 at the axis's start; labels at most `widest` wide; the axis
    // shows up to x = `end`.
    TickLabels(qreal spacing, qreal widest, qreal gap, qreal start, qreal end);

    // The left edge of the label of tick `index` lying at x, `width` wide; nothing where it is left out.
    std::optional<qreal> left(long long index, qreal x, qreal width) const;

    // Labels stand on every stride-th tick.
    long long stride() const { return stride_; }

    // The least room between two labels.
    static constexpr qreal clearance = 6;

private:
    qreal spacing_;
    qreal widest_;
    qreal gap_;
    qreal start_;
    qreal end_;
    long long stride_ = 1;
};
