#pragma once

#include "Views/Style/AppTheme.h"

#include <QLinearGradient>
#include <QRectF>

// The theme's colour band: start, tint and end of the current theme at evenly spaced stops,
// from the leading edge to the trailing edge. Read anew each time, so it follows the theme.
namespace Brand {

// The band in object-bounding coordinates: it stretches over whatever shape it fills
// (a rectangle, a path, a symbol's glyph), left to right, or right to left for RightToLeft.
QLinearGradient gradient(Qt::LayoutDirection direction = Qt::LeftToRight);
// The band across a given rectangle, in the painter's coordinates.
QLinearGradient gradient(const QRectF& rect, Qt::LayoutDirection direction = Qt::LeftToRight);
// The same for an explicit theme.
QLinearGradient gradient(const AppTheme& theme, const QRectF& rect, Qt::LayoutDirection direction = Qt::LeftToRight);

} // namespace Brand
