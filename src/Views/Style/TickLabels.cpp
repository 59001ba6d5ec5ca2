/*
 * Decides which axis ticks get a label and where it starts: the constructor fixes the stride, and
 * left applies it and fits the label against the axis's end.
 */
#include "Views/Style/TickLabels.h"

#include <algorithm>
#include <cmath>

TickLabels::TickLabels(qreal spacing, qreal widest, qreal gap, qreal start, qreal end)
    : spacing_(spacing)
    , widest_(widest)
    , gap_(gap)
    , start_(start)
    , end_(end)
{
    // Spacing 20 with labels up to 50 wide needs 56, and 56 / 20 = 2.8 rounds up to every third
    // tick.
    if (spacing > 0 && spacing < widest + clearance)
        stride_ = std::max(1LL, (long long)std::ceil((widest + clearance) / spacing));
}

std::optional<qreal> TickLabels::left(long long index, qreal x, qreal width) const
{
    if (index < 0 || index % stride_ != 0)
        return std::nullopt;
    const qreal at = x + gap_;
    if (at + width <= end_)
        return at;
    // Moved in against the end: clear of the label before it, and not before the axis's start.
    const qreal moved = end_ - width;
    // The label before is taken at its widest, so its real width need not be known.
    const qreal before = index >= stride_ ? x - qreal(stride_) * spacing_ + gap_ + widest_ + clearance : start_;
    if (moved >= before && moved >= start_)
        return moved;
    return std::nullopt;
}
