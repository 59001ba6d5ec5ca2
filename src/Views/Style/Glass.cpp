#include "Views/Style/Glass.h"

#include "Views/Style/Contrast.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

QPainterPath Glass::capsule(const QRectF& rect)
{
    QPainterPath p;
    const qreal r = qMin(rect.width(), rect.height()) / 2;
    p.addRoundedRect(rect, r, r);
    return p;
}

QPainterPath Glass::roundedRect(const QRectF& rect, qreal radius)
{
    // Continuous corners: each corner is a cubic whose control points reach further along the
    // edges than a circular arc does, so the curvature starts gently.
    const qreal r = qMin(radius, qMin(rect.width(), rect.height()) / 2);
    QPainterPath p;
    if (r <= 0) {
        p.addRect(rect);
        return p;
    }
    const qreal e = r * 1.28; // where the curve leaves the straight edge
    const qreal ex = qMin(e, rect.width() / 2), ey = qMin(e, rect.height() / 2);
    const qreal k = 0.2; // how far the control points sit from the corner
    const qreal l = rect.left(), t = rect.top(), rr = rect.right(), b = rect.bottom();
    p.moveTo(l + ex, t);
    p.lineTo(rr - ex, t);
    p.cubicTo(rr - ex * k, t, rr, t + ey * k, rr, t + ey);
    p.lineTo(rr, b - ey);
    p.cubicTo(rr, b - ey * k, rr - ex * k, b, rr - ex, b);
    p.lineTo(l + ex, b);
    p.cubicTo(l + ex * k, b, l, b - ey * k, l, b - ey);
    p.lineTo(l, t + ey);
    p.cubicTo(l, t + ey * k, l + ex * k, t, l + ex, t);
    p.closeSubpath();
    return p;
}

void Glass::paint(QPainter& painter, const QPainterPath& shape, const Style& style)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = shape.boundingRect();

    if (style.shadow) {
        // Only outside the shape: the body is translucent and must not show its own shadow.
        QPainterPath outside;
        outside.addRect(box.adjusted(-4, -4, 4, 4));
        painter.setClipPath(outside.subtracted(shape));
        painter.setBrush(Qt::NoBrush);
        const qreal base = style.dark ? 0.34 : 0.10;
        for (int i = 2; i >= 1; --i) {
            painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, float(base / (i + 1))), i * 1.5));
            painter.drawPath(shape.translated(0, 1));
        }
        painter.setClipping(false);
    }

    // The body: translucent white (or the tint) over whatever lies behind.
    QColor fill;
    if (style.tint) {
        // Opaque and dark enough for white text on it in both appearances and every state:
        // under the pointer it lightens only as far as the text allows (with a little room for
        // the sheen), and pressing darkens it.
        fill = Contrast::fillUnderWhite(*style.tint);
        if (style.hovered)
            fill = Contrast::fillUnderWhite(fill.lighter(106), Contrast::text + 0.2);
    } else {
        qreal a = style.dark ? (style.thin ? 0.07 : 0.11) : (style.thin ? 0.38 : 0.55);
        if (style.hovered)
            a += style.dark ? 0.05 : 0.12;
        fill = QColor::fromRgbF(1, 1, 1, float(a));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(shape);

    // Light from the top.
    QLinearGradient sheen(box.topLeft(), box.bottomLeft());
    const float top = style.tint ? 0.16f : (style.dark ? 0.10f : 0.45f);
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, top));
    sheen.setColorAt(0.55, QColor::fromRgbF(1, 1, 1, 0));
    painter.setBrush(sheen);
    painter.drawPath(shape);

    if (style.pressed) {
        painter.setBrush(style.dark && !style.tint ? QColor::fromRgbF(1, 1, 1, 0.08f) : QColor::fromRgbF(0, 0, 0, 0.08f));
        painter.drawPath(shape);
    }

    // A fine border, bright at the top and fading toward the bottom.
    QLinearGradient rim(box.topLeft(), box.bottomLeft());
    if (style.dark) {
        rim.setColorAt(0, QColor::fromRgbF(1, 1, 1, style.tint ? 0.40f : 0.26f));
        rim.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.06f));
    } else {
        rim.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.95f));
        rim.setColorAt(1, QColor::fromRgbF(0, 0, 0, style.tint ? 0.10f : 0.08f));
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(rim), 2.0)); // half of it, inside the clip
    painter.setClipPath(shape);
    painter.drawPath(shape);
    painter.restore();
}
