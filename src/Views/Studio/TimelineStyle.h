#pragma once

#include "Views/Style/Typography.h"

#include <QColor>
#include <QFont>

// Sizes, fonts and colour helpers shared by the timeline's layout, painting and pointer code.
namespace TimelineStyle {

inline constexpr int barThickness = 12;
// The strip below the last lane that takes drops and clicks for a new track.
inline constexpr double newTrackHeight = 34;

inline QFont mono(qreal size, QFont::Weight weight = QFont::Normal)
{
    QFont f = Typography::system(size, weight);
    f.setFamily(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    return f;
}

inline QColor alpha(QColor c, double a)
{
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

} // namespace TimelineStyle
