#include "Views/Editor/WavePieces.h"

#include "Views/Style/Glass.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <limits>

WaveHover::WaveHover(QObject* parent)
    : QObject(parent)
{
}

void WaveHover::setX(std::optional<qreal> x)
{
    if (x_ == x)
        return;
    const auto previous = x_;
    x_ = x;
    emit xChanged(previous, x_);
}

namespace WaveBars {

namespace {

// The raster engine hands every blend of about a hundred spans or more to its thread pool and
// waits for it; the thousand hand-offs of a frame of tall bars cost more than the blending. A
// tall bar gives two spans a row, so bars stroked in place are drawn through horizontal bands of
// at most this many device rows. A rect clip drops the spans outside the band and leaves the
// coverage of each pixel, and so the picture, as it was.
constexpr int bandRows = 40;

bool isRaster(const QPainter& painter)
{
    return painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
}

// Calls draw once per band of the painter's device rows between top and bottom (in the painter's
// coordinates), the painter clipped to the band; once unclipped where the painter is rotated or
// paints on something other than pixels.
template <typename Draw>
void inBands(QPainter& painter, qreal top, qreal bottom, Draw&& draw)
{
    const QTransform device = painter.deviceTransform();
    const qreal scale = device.m22();
    if (!isRaster(painter) || device.type() > QTransform::TxScale || scale <= 0
        || (bottom - top) * scale <= bandRows) {
        draw(top, bottom);
        return;
    }
    // Whole device rows from the device's origin, so bands meet without a gap or an overlap.
    const qreal rows = std::floor((top * scale + device.dy()) / bandRows) * bandRows;
    for (qreal row = rows; row < bottom * scale + device.dy(); row += bandRows) {
        const qreal y0 = (row - device.dy()) / scale;
        const qreal y1 = (row + bandRows - device.dy()) / scale;
        painter.save();
        painter.setClipRect(QRectF(QPointF(-1e6, y0), QPointF(1e6, y1)), Qt::IntersectClip);
        draw(y0, y1);
        painter.restore();
    }
}

// Strokes the bars in place; only the rows of exposed are split into bands (nothing outside it is
// painted).
void strokeBars(QPainter& painter, const WaveGeometry::Bars& bars, bool inside, const QBrush& brush,
                const QRectF& exposed)
{
    const qreal cap = WaveGeometry::barWidth / 2;
    qreal top = std::numeric_limits<qreal>::max();
    qreal bottom = std::numeric_limits<qreal>::lowest();
    for (const WaveGeometry::Bar& bar : bars.bars) {
        if (bar.selected == inside) {
            top = std::min(top, bar.rect.top());
            bottom = std::max(bottom, bar.rect.bottom());
        }
    }
    // A pixel of slack for the antialiased edge.
    top = std::max(top - 1, exposed.top());
    bottom = std::min(bottom + 1, exposed.bottom());
    if (top > bottom)
        return;
    painter.setPen(QPen(brush, WaveGeometry::barWidth, Qt::SolidLine, Qt::RoundCap));
    inBands(painter, top, bottom, [&](qreal y0, qreal y1) {
        for (const WaveGeometry::Bar& bar : bars.bars) {
            if (bar.selected != inside || bar.rect.bottom() + 1 <= y0 || bar.rect.top() - 1 >= y1)
                continue;
            const qreal x = bar.rect.center().x();
            const qreal t = bar.rect.top() + cap;
            const qreal b = std::max(t, bar.rect.bottom() - cap);
            painter.drawLine(QPointF(x, t), QPointF(x, b));
        }
    });
}

// Strokes the bars into image, which painter paints on and which is clear where the bars go. The
// rows between a bar's round ends have the same coverage from its two straight sides: the bar is
// stroked as two short capsules, with the bar's own top and bottom ends and inner ends just past
// the first and the last of those rows, and the first row is then copied down over the rest,
// inner ends included. Bars never share a pixel at a scale of 1 or more, so a copied row holds
// that bar alone.
void strokeBarsInto(QImage& image, QPainter& painter, const WaveGeometry::Bars& bars, bool inside,
                    const QBrush& brush)
{
    const QTransform device = painter.deviceTransform();
    const qreal scale = device.m22();
    if (device.type() > QTransform::TxScale || scale < 1 || device.m11() < 1) {
        strokeBars(painter, bars, inside, brush, device.inverted().mapRect(QRectF(image.rect())));
        return;
    }
    const qreal cap = WaveGeometry::barWidth / 2;
    const auto row = [&](qreal y) { return y * scale + device.dy(); };
    const auto logical = [&](qreal deviceRow) { return (deviceRow - device.dy()) / scale; };
    // The rows an inner end covers, with a row of slack.
    const qreal reach = cap * scale + 1;
    painter.setPen(QPen(brush, WaveGeometry::barWidth, Qt::SolidLine, Qt::RoundCap));
    auto* pixels = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (const WaveGeometry::Bar& bar : bars.bars) {
        if (bar.selected != inside)
            continue;
        const qreal x = bar.rect.center().x();
        const qreal t = bar.rect.top() + cap;
        const qreal b = std::max(t, bar.rect.bottom() - cap);
        // The first and the end of the rows wholly between the ends, a row of slack on each side.
        const int first = std::max(0, int(std::ceil(row(t))) + 1);
        const int end = std::min(image.height(), int(std::floor(row(b))) - 1);
        const int left = std::max(0, int(std::floor(bar.rect.left() * device.m11() + device.dx())) - 1);
        const int right = std::min(image.width(), int(std::ceil(bar.rect.right() * device.m11() + device.dx())) + 1);
        if (end - first <= reach + 3 || left >= right) {
            inBands(painter, bar.rect.top() - 1, bar.rect.bottom() + 1, [&](qreal, qreal) {
                painter.drawLine(QPointF(x, t), QPointF(x, b));
            });
            continue;
        }
        // The top capsule's inner end leaves the first row whole and stays above the last rows;
        // the bottom one's stays below the first row.
        painter.drawLine(QPointF(x, t), QPointF(x, logical(first + 2)));
        painter.drawLine(QPointF(x, logical(end - 2)), QPointF(x, b));
        const QRgb* source = pixels + first * stride + left;
        for (int y = first + 1; y < end; ++y)
            std::copy(source, source + (right - left), pixels + y * stride + left);
    }
}

// The bars of one kind (inside the selection or not; all of them when all), with a point of slack
// for the antialiased edges, within exposed, in whole points.
QRect barsArea(const WaveGeometry::Bars& bars, bool inside, bool all, const QRectF& exposed)
{
    QRectF area;
    for (const WaveGeometry::Bar& bar : bars.bars)
        if (all || bar.selected == inside)
            area = area.united(bar.rect);
    if (area.isEmpty())
        return {};
    return area.adjusted(-1, -1, 1, 1).intersected(exposed).toAlignedRect();
}

// Lets paint draw on a clear image over area (in points, at ratio), with an antialiasing painter in
// the caller's coordinates, and lays the image over painter's device.
template <typename Paint>
void layOver(QPainter& painter, const QRect& area, qreal ratio, Paint&& paint)
{
    QImage layer(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter l(&layer);
        l.setRenderHint(QPainter::Antialiasing);
        l.translate(-area.topLeft());
        paint(layer, l);
    }
    painter.drawImage(area.topLeft(), layer);
}

// Strokes the bars outside the selection (all of them when all) in color. On a raster device
// placed on whole device pixels, they go into a clear layer first, where their middle rows are
// copied, and the layer is laid over the device in one blend: a pixel of the layer holds one bar's
// colour times its coverage, and laying it over the device gives what blending that bar there
// directly gives.
void paintSolid(QPainter& painter, const WaveGeometry::Bars& bars, const QColor& color, bool all,
                const QRectF& exposed)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform device = painter.deviceTransform();
    const bool whole = isRaster(painter) && painter.worldTransform().type() <= QTransform::TxTranslate
        && device.type() <= QTransform::TxScale && ratio >= 1 && ratio == std::round(ratio)
        && device.m11() == ratio && device.m22() == ratio
        && device.dx() == std::round(device.dx()) && device.dy() == std::round(device.dy())
        && painter.opacity() == 1 && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
    const QRect area = barsArea(bars, false, all, exposed);
    // A strip a band high or lower is quicker stroked in place than through a layer of its own.
    if (!whole || area.height() * ratio <= bandRows) {
        strokeBars(painter, bars, false, QBrush(color), exposed);
        if (all)
            strokeBars(painter, bars, true, QBrush(color), exposed);
        return;
    }
    layOver(painter, area, ratio, [&](QImage& layer, QPainter& l) {
        strokeBarsInto(layer, l, bars, false, QBrush(color));
        if (all)
            strokeBarsInto(layer, l, bars, true, QBrush(color));
    });
}

} // namespace

void paint(QPainter& painter, const WaveGeometry::Bars& bars, const QList<QColor>& colors, const QColor& rest,
           const QRectF& exposed)
{
    if (bars.bars.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Each bar is a capsule (its radius is half its width): a round-capped line is the cheapest
    // way to draw one.
    paintSolid(painter, bars, rest, colors.isEmpty(), exposed);
    if (colors.isEmpty()) {
        painter.restore();
        return;
    }
    QLinearGradient gradient(QPointF(bars.gradientStart, 0), QPointF(bars.gradientEnd, 0));
    for (qsizetype i = 0; i < colors.size(); ++i)
        gradient.setColorAt(colors.size() > 1 ? qreal(i) / qreal(colors.size() - 1) : 0.0, colors[i]);
    // The selected bars take the gradient: tall ones are drawn in a solid colour into a mask, and
    // the gradient fills the mask in one pass.
    const QRect pixels = barsArea(bars, true, false, exposed);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (pixels.isEmpty() || pixels.height() * ratio < 96) {
        strokeBars(painter, bars, true, QBrush(gradient), exposed);
        painter.restore();
        return;
    }
    layOver(painter, pixels, ratio, [&](QImage& mask, QPainter& m) {
        strokeBarsInto(mask, m, bars, true, QBrush(Qt::black));
        m.setCompositionMode(QPainter::CompositionMode_SourceIn);
        inBands(m, pixels.top(), pixels.bottom() + 1, [&](qreal, qreal) { m.fillRect(pixels, gradient); });
    });
    painter.restore();
}

QColor restColor(const QColor& text)
{
    QColor c = text;
    c.setAlphaF(0.28f);
    return c;
}

} // namespace WaveBars

namespace HoverMark {

QFont font()
{
    QFont f(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(10);
    f.setWeight(QFont::Medium);
    return f;
}

QSizeF capsule(const QString& label)
{
    const QFontMetricsF metrics(font());
    return QSizeF(std::ceil(metrics.horizontalAdvance(label)) + 12, metrics.height() + 4);
}

QRectF bounds(const WaveGeometry::HoverMarkShape& shape)
{
    return shape.line.united(shape.labelRect).adjusted(-3, -3, 3, 3);
}

void paint(QPainter& painter, const WaveGeometry::HoverMarkShape& shape, const QColor& text, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor line = text;
    line.setAlphaF(0.35f);
    painter.fillRect(shape.line, line);
    const QRectF label = shape.labelRect;
    Glass::Style style;
    style.dark = dark;
    style.thin = true;
    Glass::paint(painter, Glass::capsule(label), style);
    painter.setFont(font());
    painter.setPen(text);
    painter.drawText(label, Qt::AlignCenter, shape.label);
    painter.restore();
}

} // namespace HoverMark

MiniWaveform::MiniWaveform(QWidget* parent)
    : QWidget(parent)
{
}

MiniWaveform::MiniWaveform(QList<float> bins, QColor tint, QWidget* parent)
    : QWidget(parent)
    , bins_(std::move(bins))
    , tint_(tint)
{
}

void MiniWaveform::setBins(QList<float> bins)
{
    if (bins_ == bins)
        return;
    bins_ = std::move(bins);
    update();
}

void MiniWaveform::setTint(const QColor& tint)
{
    if (tint_ == tint)
        return;
    tint_ = tint;
    update();
}

void MiniWaveform::paint(QPainter& painter, const QRectF& rect, const QList<float>& bins, const QColor& tint)
{
    const WaveGeometry::MiniShape shape = WaveGeometry::miniWaveform(bins, rect.width(), rect.height());
    painter.save();
    painter.translate(rect.topLeft());
    painter.setPen(Qt::NoPen);
    if (shape.line) {
        QColor faint = tint;
        faint.setAlphaF(0.35f);
        painter.fillRect(*shape.line, faint);
    } else {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(tint);
        for (const QRectF& bar : shape.bars)
            painter.drawRoundedRect(bar, WaveGeometry::miniRadius, WaveGeometry::miniRadius);
    }
    painter.restore();
}

void MiniWaveform::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), bins_, tint_.isValid() ? tint_ : palette().color(QPalette::Highlight));
}
