#include "Views/Style/FocusRing.h"

#include "Views/Style/Contrast.h"
#include "Views/Style/ThemeStore.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The darkest surface a light window shows around its controls (a field's grey, a translucent
// bar over the tinted background) and the lightest one of a dark window: a ring that stands
// out against these stands out against everything lighter (or darker) too.
QColor surface(bool dark)
{
    return dark ? QColor(0x66, 0x6a, 0x74) : QColor(0xc8, 0xc9, 0xce);
}

} // namespace

QColor FocusRing::colour(bool dark)
{
    return Contrast::standingOut(ThemeStore::shared().theme().tint, surface(dark), Contrast::control);
}

void FocusRing::paint(QPainter& p, const QPainterPath& path, bool dark)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour(dark), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

namespace {

qreal cornerOf(const QRectF& box, qreal radius)
{
    return radius < 0 ? std::min(box.width(), box.height()) / 2 : radius;
}

} // namespace

void FocusRing::paint(QPainter& p, const QRectF& box, qreal radius, bool dark)
{
    radius = cornerOf(box, radius);
    // Centred one half-width in, so the ring covers whole pixels along the straight edges.
    const qreal half = width / 2;
    const QRectF r = box.adjusted(half, half, -half, -half);
    const qreal corner = std::clamp(radius - half, 0.0, std::min(r.width(), r.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(r, corner, corner);
    paint(p, path, dark);
}

void FocusRing::paintOnFill(QPainter& p, const QRectF& box, qreal radius, qreal inset, const QColor& colour)
{
    radius = cornerOf(box, radius);
    // Some of the fill stays around it, so the ring reads as a ring and not as an edge.
    const qreal centre = inset + width / 2;
    const QRectF r = box.adjusted(centre, centre, -centre, -centre);
    const qreal corner = std::clamp(radius - centre, 0.0, std::min(r.width(), r.height()) / 2);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, corner, corner);
    p.restore();
}

void FocusRing::paintOnFace(QPainter& p, const QRectF& box, qreal radius, bool filled, bool dark, qreal inset)
{
    if (filled)
        paintOnFill(p, box, radius, inset);
    else
        paint(p, box, radius, dark);
}
