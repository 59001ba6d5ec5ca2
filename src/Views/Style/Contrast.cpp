#include "Views/Style/Contrast.h"

#include "Views/Style/AppTheme.h"

#include <algorithm>
#include <cmath>

namespace {

double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

} // namespace

double Contrast::luminance(const QColor& color)
{
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double Contrast::ratio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Contrast::standingOut(const QColor& colour, const QColor& backdrop, double target)
{
    // Measured as drawn, in 8-bit channels: a colour just over the target in finer steps may
    // land under it on the screen.
    const auto drawn = [](const QColor& c) { return QColor(c.toRgb().rgb()); };
    if (ratio(drawn(colour), backdrop) >= target)
        return colour;
    // Away from the backdrop: toward black on a light one, toward white on a dark one (the side
    // with the more room).
    const QColor away = ratio(backdrop, Qt::black) >= ratio(backdrop, Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
    // Bisection on the share of black or white: enough for the target, and no more.
    double low = 0, high = 1;
    for (int i = 0; i < 20; ++i) {
        const double mid = (low + high) / 2;
        if (ratio(drawn(AppTheme::mix(colour, away, mid)), backdrop) >= target)
            high = mid;
        else
            low = mid;
    }
    return drawn(AppTheme::mix(colour, away, high));
}

QColor Contrast::fillUnderWhite(const QColor& fill, double target)
{
    return standingOut(fill, Qt::white, target);
}
