#pragma once

#include <QColor>

// Contrast of text against its background as WCAG 2 defines it, and accent colours adjusted to
// reach it: 4.5:1 for text, 3:1 for disabled text and for the parts of a control (a slider's
// groove and handle).
namespace Contrast {

constexpr double text = 4.5;
constexpr double disabledText = 3.0;
constexpr double control = 3.0;

// The relative luminance of an opaque colour, 0 (black) to 1 (white).
double luminance(const QColor& color);
// The contrast ratio of two opaque colours, 1 to 21.
double ratio(const QColor& a, const QColor& b);
// colour, moved toward black on a light backdrop or toward white on a dark one (in OKLab, keeping
// its hue) as little as needed to reach at least `target` against backdrop, also once drawn in
// 8-bit channels.
QColor standingOut(const QColor& colour, const QColor& backdrop, double target);
// fill, darkened as little as needed (in OKLab, keeping its hue) for white text on it to reach
// at least `target`, also once drawn in 8-bit channels. Every state of a filled control (under
// the pointer, pressed, on) passes its colour through here with the text's 4.5:1.
QColor fillUnderWhite(const QColor& fill, double target = 5.0);

} // namespace Contrast
