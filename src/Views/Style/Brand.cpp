/*
 * Builds horizontal three-colour gradients from a theme; the overloads differ in where the theme
 * and the coordinates come from, and right to left is done by swapping the end points.
 */
#include "Views/Style/Brand.h"

#include "Views/Style/ThemeStore.h"

namespace {

QLinearGradient band(const AppTheme& theme, QPointF from, QPointF to)
{
    QLinearGradient g(from, to);
    g.setColorAt(0.0, theme.start);
    g.setColorAt(0.5, theme.tint);
    g.setColorAt(1.0, theme.end);
    return g;
}

} // namespace

QLinearGradient Brand::gradient(Qt::LayoutDirection direction)
{
    const bool rtl = direction == Qt::RightToLeft;
    QLinearGradient g = band(ThemeStore::shared().theme(), QPointF(rtl ? 1 : 0, 0), QPointF(rtl ? 0 : 1, 0));
    // The end points run from 0 to 1, which in the default logical mode would squeeze the band
    // into a single unit.
    g.setCoordinateMode(QGradient::ObjectMode);
    return g;
}

QLinearGradient Brand::gradient(const QRectF& rect, Qt::LayoutDirection direction)
{
    return gradient(ThemeStore::shared().theme(), rect, direction);
}

QLinearGradient Brand::gradient(const AppTheme& theme, const QRectF& rect, Qt::LayoutDirection direction)
{
    const bool rtl = direction == Qt::RightToLeft;
    // For a rect from x = 10 with width 200, the band runs from 10 to 210 with the tint at 110.
    const QPointF left(rect.left(), rect.center().y()), right(rect.right(), rect.center().y());
    return band(theme, rtl ? right : left, rtl ? left : right);
}
