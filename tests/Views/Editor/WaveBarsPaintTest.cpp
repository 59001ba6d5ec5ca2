/*
 * Paints the same bars twice onto equal images, once with a plain reference drawing kept here and
 * once with WaveBars::paint, and requires the same pixels. The bars are computed once per case and
 * handed to both, so a difference can only come from the painting. The reference has its own
 * branches for no colours, a short area and a tall one, and the table of cases is chosen to reach
 * them.
 */
#include "Views/Editor/WavePieces.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace {

// The bars as they were drawn before they became one path per colour: each bar stroked on its own
// as a round-capped line, the selected ones of a tall wave through a mask filled with the gradient.
void strokeEach(QPainter& painter, const WaveGeometry::Bars& bars, bool inside, const QBrush& brush)
{
    // Round caps reach half the pen's width past each end of a line, so the line is shortened by
    // that much at both ends to fill just the bar's rectangle.
    const qreal cap = WaveGeometry::barWidth / 2;
    painter.setPen(QPen(brush, WaveGeometry::barWidth, Qt::SolidLine, Qt::RoundCap));
    for (const WaveGeometry::Bar& bar : bars.bars) {
        if (bar.selected != inside)
            continue;
        const qreal x = bar.rect.center().x();
        const qreal top = bar.rect.top() + cap;
        // A bar lower than its width would put the bottom above the top; the line then shrinks to
        // a point instead of turning over.
        painter.drawLine(QPointF(x, top), QPointF(x, std::max(top, bar.rect.bottom() - cap)));
    }
}

// Unselected bars come first in the rest colour, then the selected ones in one of three ways: in
// the rest colour too, stroked directly with the gradient, or through a mask. Each way out after
// save() must call restore().
void paintBarByBar(QPainter& painter, const WaveGeometry::Bars& bars, const QList<QColor>& colors, const QColor& rest,
                   const QRectF& exposed)
{
    if (bars.bars.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    strokeEach(painter, bars, false, QBrush(rest));
    if (colors.isEmpty()) {
        strokeEach(painter, bars, true, QBrush(rest));
        painter.restore();
        return;
    }
    QLinearGradient gradient(QPointF(bars.gradientStart, 0), QPointF(bars.gradientEnd, 0));
    // Spreads the colours evenly: three sit at 0, 0.5 and 1. A single colour goes to 0, which
    // avoids dividing by zero.
    for (qsizetype i = 0; i < colors.size(); ++i)
        gradient.setColorAt(colors.size() > 1 ? qreal(i) / qreal(colors.size() - 1) : 0.0, colors[i]);
    QRectF area;
    for (const WaveGeometry::Bar& bar : bars.bars)
        if (bar.selected)
            area = area.united(bar.rect);
    // The extra point on each side leaves room for antialiased edges, and cutting to the exposed
    // part keeps the mask small. With nothing selected the empty area grows to a 2 by 2 square
    // around the origin, so at most a tiny rectangle remains and the direct branch below runs
    // without drawing a bar.
    area = area.adjusted(-1, -1, 1, 1).intersected(exposed);
    const QRect pixels = area.toAlignedRect();
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The limit counts device pixels, not points: an exposed height of 80 at ratio 1 stays below
    // 96 and is stroked directly.
    if (pixels.isEmpty() || pixels.height() * ratio < 96) {
        strokeEach(painter, bars, true, QBrush(gradient));
        painter.restore();
        return;
    }
    // Sized in device pixels; the ratio set next lets the mask be painted in points like the
    // target.
    QImage mask(pixels.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(ratio);
    mask.fill(Qt::transparent);
    {
        QPainter m(&mask);
        m.setRenderHint(QPainter::Antialiasing);
        // Moves the area's corner to the mask's origin, so bars and gradient keep their wave
        // coordinates.
        m.translate(-pixels.topLeft());
        strokeEach(m, bars, true, QBrush(Qt::black));
        // SourceIn keeps the gradient only in proportion to the alpha already there, so the black
        // strokes serve purely as coverage and their colour vanishes.
        m.setCompositionMode(QPainter::CompositionMode_SourceIn);
        m.fillRect(pixels, gradient);
    }
    painter.drawImage(pixels.topLeft(), mask);
    painter.restore();
}

// Fixed formula with values from 0 to 1, so each run draws the same bars.
QList<float> peaksOf(int count)
{
    QList<float> peaks;
    for (int i = 0; i < count; ++i)
        peaks.append(float(0.5 + 0.5 * std::sin(i * 0.173) * std::cos(i * 0.041)));
    return peaks;
}

// Catches bars drawn one path at a time that differ by a single pixel from drawing them one by
// one: caps, anti-aliased edges, the selection's gradient, the part outside the exposed rectangle,
// on a clear and on an opaque backdrop, at one and two device pixels per point.
TEST(WaveBarsPaint, PixelsAreThoseOfStrokingEachBar)
{
    const QList<QColor> colors{QColor(255, 94, 58), QColor(255, 149, 0), QColor(255, 204, 0)};
    const QColor rest = WaveBars::restColor(QColor(30, 30, 30));
    const struct {
        const char* label;
        qreal width, height, x0, x1;
        QRectF exposed;
        qreal ratio;
        bool gradient;
    } cases[] = {
        {"tall, part selected", 1180.3, 200, 301.7, 707.2, {0, 0, 1181, 200}, 1, true},
        {"tall, part selected, retina", 1180.3, 200, 301.7, 707.2, {0, 0, 1181, 200}, 2, true},
        {"short wave: the gradient stroked directly", 600, 80, 100.5, 420.25, {0, 0, 600, 80}, 1, true},
        {"exposed strip only", 1180, 220, 0, 1180, {412.5, 0, 93, 220}, 1, true},
        {"no colours", 900, 160, 200, 500, {0, 0, 900, 160}, 1, false},
        {"nothing selected", 900, 160, -1, -1, {0, 0, 900, 160}, 1.5, true},
    };
    for (const auto& c : cases) {
        for (const bool opaque : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (opaque ? " on white" : " on clear"));
            const auto bars = WaveGeometry::waveBars(peaksOf(700), c.width, c.height, c.x0, c.x1, c.exposed.left(),
                                                     c.exposed.right());
            ASSERT_FALSE(bars.bars.empty());
            // Rounded up so a fractional width keeps its last partial pixel: 1180.3 points at
            // ratio 2 need 2361 pixels.
            const QSize size(int(std::ceil(c.width * c.ratio)), int(std::ceil(c.height * c.ratio)));
            QImage before(size, QImage::Format_ARGB32_Premultiplied);
            before.setDevicePixelRatio(c.ratio);
            before.fill(opaque ? Qt::white : Qt::transparent);
            // Copied before any painting, so both images share size, ratio and backdrop.
            QImage after = before;
            {
                QPainter p(&before);
                p.setClipRect(c.exposed);
                paintBarByBar(p, bars, c.gradient ? colors : QList<QColor>{}, rest, c.exposed);
            }
            {
                QPainter p(&after);
                p.setClipRect(c.exposed);
                WaveBars::paint(p, bars, c.gradient ? colors : QList<QColor>{}, rest, c.exposed);
            }
            // Two empty pictures would also match, so the reference must first differ from its
            // bare backdrop.
            EXPECT_NE(before, [&] {
                QImage blank = after;
                blank.fill(opaque ? Qt::white : Qt::transparent);
                return blank;
            }()) << "the bars were drawn";
            int differing = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    differing += before.pixel(x, y) != after.pixel(x, y);
            EXPECT_EQ(differing, 0);
        }
    }
}

} // namespace
