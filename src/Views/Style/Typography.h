#pragma once

#include <QFont>

// The small set of text styles the screens are drawn with (sizes in pixels, which are the
// points of the layouts). The family is the application's font.
namespace Typography {

enum class Style {
    largeTitle, // 26
    title,      // 22
    title2,     // 17
    title3,     // 15
    headline,   // 13, bold
    body,       // 13
    callout,    // 12
    subheadline,// 11
    footnote,   // 10
    caption,    // 10
    caption2,   // 10
};

QFont font(Style style);
QFont font(Style style, QFont::Weight weight);
// The application's font at a given pixel size and weight ("the system font at 11 points").
QFont system(qreal pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace Typography
