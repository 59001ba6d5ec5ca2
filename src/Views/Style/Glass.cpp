#include "Views/Style/Glass.h"

#include "Views/Style/Contrast.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The sheen: white at the top of the shape, fading to nothing at this share of its height.
constexpr qreal sheenEnd = 0.55;
// On tinted glass the sheen keeps its full light only above this share of the height, where no
// label reaches (a centred label starts lower even with the smallest padding).
constexpr qreal sheenBand = 0.12;

QColor white(qreal alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }

// The most white (as an opacity) that can lie over an opaque fill with white text on it still at
// target, measured as drawn: each 8-bit channel rounded up, and with one step of opacity to spare
// for the rounding of the gradient.
qreal mostWhiteOver(const QColor& fill, double target)
{
    const QColor c = fill.toRgb();
    const auto over = [&c](qreal alpha) {
        const qreal a = std::min<qreal>(1, alpha + 1.0 / 255);
        const auto channel = [a](int v) { return int(std::ceil(v + (255 - v) * a)); };
        return QColor(channel(c.red()), channel(c.green()), channel(c.blue()));
    };
    if (Contrast::ratio(over(0), Qt::white) < target)
        return 0;
    qreal low = 0, high = 1;
    for (int i = 0; i < 20; ++i) {
        const qreal mid = (low + high) / 2;
        if (Contrast::ratio(over(mid), Qt::white) >= target)
            low = mid;
        else
            high = mid;
    }
    return low;
}

} // namespace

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
        // under the pointer it lightens only as far as the text allows (the sheen over it is held
        // to the same), and pressing darkens it.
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
    const qreal top = style.tint ? 0.16 : (style.dark ? 0.10 : 0.45);
    sheen.setColorAt(0, white(top));
    if (style.tint) {
        // Behind a white label (everywhere below the top band) the sheen lightens the fill only
        // as far as the label keeps 4.5:1: from the band down it is held to that, until its own
        // fade falls below it.
        const qreal room = mostWhiteOver(fill, Contrast::text);
        const qreal atBand = top * (1 - sheenBand / sheenEnd);
        if (room < atBand) {
            sheen.setColorAt(sheenBand, white(room));
            sheen.setColorAt(sheenEnd * (1 - room / top), white(room));
        }
    }
    sheen.setColorAt(sheenEnd, white(0));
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
