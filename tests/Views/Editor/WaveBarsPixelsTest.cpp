#include "Views/Editor/WavePieces.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/ThemeStore.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The bars as they were drawn before the drawing was split into bands: every bar stroked in one
// call, the tall selected ones through a mask the gradient fills at once. The pictures must not
// change, pixel for pixel.
namespace Reference {

void strokeBars(QPainter& painter, const WaveGeometry::Bars& bars, bool inside, const QBrush& brush)
{
    const qreal cap = WaveGeometry::barWidth / 2;
    painter.setPen(QPen(brush, WaveGeometry::barWidth, Qt::SolidLine, Qt::RoundCap));
    for (const WaveGeometry::Bar& bar : bars.bars) {
        if (bar.selected != inside)
            continue;
        const qreal x = bar.rect.center().x();
        const qreal top = bar.rect.top() + cap;
        const qreal bottom = std::max(top, bar.rect.bottom() - cap);
        painter.drawLine(QPointF(x, top), QPointF(x, bottom));
    }
}

void paint(QPainter& painter, const WaveGeometry::Bars& bars, const QList<QColor>& colors, const QColor& rest,
           const QRectF& exposed)
{
    if (bars.bars.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    strokeBars(painter, bars, false, QBrush(rest));
    if (colors.isEmpty()) {
        strokeBars(painter, bars, true, QBrush(rest));
        painter.restore();
        return;
    }
    QLinearGradient gradient(QPointF(bars.gradientStart, 0), QPointF(bars.gradientEnd, 0));
    for (qsizetype i = 0; i < colors.size(); ++i)
        gradient.setColorAt(colors.size() > 1 ? qreal(i) / qreal(colors.size() - 1) : 0.0, colors[i]);
    QRectF area;
    for (const WaveGeometry::Bar& bar : bars.bars)
        if (bar.selected)
            area = area.united(bar.rect);
    area = area.adjusted(-1, -1, 1, 1);
    area = area.intersected(exposed);
    const QRect pixels = area.toAlignedRect();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (pixels.isEmpty() || pixels.height() * ratio < 96) {
        strokeBars(painter, bars, true, QBrush(gradient));
        painter.restore();
        return;
    }
    QImage mask(pixels.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(ratio);
    mask.fill(Qt::transparent);
    {
        QPainter m(&mask);
        m.setRenderHint(QPainter::Antialiasing);
        m.translate(-pixels.topLeft());
        strokeBars(m, bars, true, QBrush(Qt::black));
        m.setCompositionMode(QPainter::CompositionMode_SourceIn);
        m.fillRect(pixels, gradient);
    }
    painter.drawImage(pixels.topLeft(), mask);
    painter.restore();
}

} // namespace Reference

// Peaks with loud and quiet stretches, so bars run from the shortest to the tallest.
QList<float> peaks(int count)
{
    QList<float> result;
    for (int i = 0; i < count; ++i)
        result.append(float(std::pow(std::abs(std::sin(i * 0.0137) * std::cos(i * 0.29)), 1.3)));
    return result;
}

struct Frame {
    qreal contentWidth; // the zoomed wave's width
    qreal height;
    qreal x0, x1;       // the selection
    QRect visible;      // the part painted, in content coordinates
    qreal ratio;
    bool holed = false; // the painter clipped to the part less a square in its middle
};

// Paints the visible part of the wave as the editor does: a device of the visible size, the
// painter moved to the part and clipped to it, over the backdrop.
struct Backdrop {
    QColor color;
    QImage::Format format;
};

QImage render(const Frame& frame, const QList<float>& values, const QList<QColor>& colors, const QColor& rest,
              const Backdrop& backdrop, bool reference)
{
    QImage image(frame.visible.size() * frame.ratio, backdrop.format);
    image.setDevicePixelRatio(frame.ratio);
    image.fill(backdrop.color);
    QPainter painter(&image);
    painter.translate(-frame.visible.topLeft());
    QRegion clip(frame.visible);
    if (frame.holed)
        clip -= QRect(frame.visible.center() - QPoint(40, 40), QSize(80, 80));
    painter.setClipRegion(clip);
    const QRectF exposed(frame.visible);
    const auto bars = WaveGeometry::waveBars(values, frame.contentWidth, frame.height, frame.x0, frame.x1,
                                             exposed.left(), exposed.right());
    if (reference)
        Reference::paint(painter, bars, colors, rest, exposed);
    else
        WaveBars::paint(painter, bars, colors, rest, exposed);
    return image;
}

// Catches any pixel of the bars, the selection's gradient or the antialiased edges that differs
// from the drawing before the bands: at zoom 1 and 64, with no, a short and a long selection, tall
// and short exposed parts, one to three gradient colours or none, device pixel ratios 1 and 2,
// light and dark text over opaque, translucent and clear backdrops, a painter clipped to a region.
TEST(WaveBarsPixels, SameAsBeforeTheBands)
{
    const QList<float> values = peaks(60000);
    const AppTheme theme = ThemeStore::shared().theme();
    const std::vector<Frame> frames = {
        {1180, 150, 310, 345, QRect(0, 0, 1180, 150), 1},            // zoom 1
        {75520, 150, 36700, 37140, QRect(36330, 0, 1180, 150), 1},   // zoom 64 around the selection
        {75520, 150, 36700, 37140, QRect(36330, 0, 1180, 150), 2},
        {75520, 150, 36700, 37140, QRect(36690, 0, 90, 30), 2},      // a hover strip
        {75520, 150, 36700, 37140, QRect(36690, 0, 90, 30), 1},
        {75520, 150, 36700, 37140, QRect(36900, 20, 200, 100), 1},   // a part of the middle
        {75520, 150, 1000, 1000, QRect(900, 0, 400, 150), 2},        // a selection of one bar
        {75520, 150, -1, -1, QRect(2000, 0, 600, 150), 1},           // nothing selected
        {20000, 320, 0, 20000, QRect(9000, 0, 700, 320), 1.5},       // taller, all selected
        {20000, 320, 9100, 9300, QRect(9000, 0, 700, 320), 2},
        {75520, 150, 36700, 37140, QRect(36330, 0, 1180, 150), 2, true},
    };
    const std::vector<QList<QColor>> gradients = {
        {theme.start, theme.tint, theme.end},
        {QColor(255, 60, 40)},
        {QColor(20, 200, 120, 200), QColor(90, 40, 250)},
        {}};
    int compared = 0;
    for (bool dark : {false, true}) {
        const QPalette palette = AppPalette::make(dark, theme);
        const QColor rest = WaveBars::restColor(palette.color(QPalette::WindowText));
        QColor glass = palette.color(QPalette::Window);
        glass.setAlphaF(0.6f);
        // A window's opaque backing store, a translucent card and nothing.
        const std::vector<Backdrop> backdrops = {{palette.color(QPalette::Window), QImage::Format_RGB32},
                                                 {glass, QImage::Format_ARGB32_Premultiplied},
                                                 {Qt::transparent, QImage::Format_ARGB32_Premultiplied}};
        for (const Backdrop& backdrop : backdrops) {
            for (const Frame& frame : frames) {
                for (const auto& colors : gradients) {
                    const QImage before = render(frame, values, colors, rest, backdrop, true);
                    const QImage after = render(frame, values, colors, rest, backdrop, false);
                    ASSERT_EQ(before.size(), after.size());
                    QImage blank(before.size(), before.format());
                    blank.fill(backdrop.color);
                    ASSERT_NE(before, blank) << "nothing was drawn";
                    int differing = 0;
                    QPoint first(-1, -1);
                    for (int y = 0; y < before.height(); ++y) {
                        const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
                        const auto* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
                        for (int x = 0; x < before.width(); ++x) {
                            if (a[x] != b[x] && differing++ == 0)
                                first = QPoint(x, y);
                        }
                    }
                    EXPECT_EQ(differing, 0) << "dark " << dark << " ratio " << frame.ratio << " visible x "
                                            << frame.visible.x() << " colours " << colors.size() << ", first at "
                                            << first.x() << "," << first.y();
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(compared, 2 * 3 * 11 * 4);
}

} // namespace
