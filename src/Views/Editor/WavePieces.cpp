#include "Views/Editor/WavePieces.h"

#include "Views/Style/Glass.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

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
// tall bar gives two spans a row, so the bars are drawn through horizontal bands of at most this
// many device rows. A rect clip only bounds the rows the rasterizer fills: the coverage of each
// pixel, and so the picture, is the same.
constexpr int bandRows = 40;

// Calls draw once per band of the painter's device rows between top and bottom (in the painter's
// coordinates), the painter clipped to the band; once unclipped where the painter is rotated.
template <typename Draw>
void inBands(QPainter& painter, qreal top, qreal bottom, Draw&& draw)
{
    const QTransform device = painter.deviceTransform();
    const qreal scale = device.m22();
    if (device.type() > QTransform::TxScale || scale <= 0 || (bottom - top) * scale <= bandRows) {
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

void strokeBars(QPainter& painter, const WaveGeometry::Bars& bars, bool inside, const QBrush& brush)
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
    if (top > bottom)
        return;
    painter.setPen(QPen(brush, WaveGeometry::barWidth, Qt::SolidLine, Qt::RoundCap));
    // A pixel of slack for the antialiased edge.
    inBands(painter, top - 1, bottom + 1, [&](qreal y0, qreal y1) {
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
    strokeBars(painter, bars, false, QBrush(rest));
    if (colors.isEmpty()) {
        strokeBars(painter, bars, true, QBrush(rest));
        painter.restore();
        return;
    }
    QLinearGradient gradient(QPointF(bars.gradientStart, 0), QPointF(bars.gradientEnd, 0));
    for (qsizetype i = 0; i < colors.size(); ++i)
        gradient.setColorAt(colors.size() > 1 ? qreal(i) / qreal(colors.size() - 1) : 0.0, colors[i]);
    // The selected bars take the gradient: tall ones are drawn in a solid colour into a mask, and
    // the gradient fills the mask in one pass.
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
        inBands(m, pixels.top(), pixels.bottom() + 1, [&](qreal, qreal) { m.fillRect(pixels, gradient); });
    }
    painter.drawImage(pixels.topLeft(), mask);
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

namespace {
QRectF labelRect(const WaveGeometry::HoverMarkShape& shape)
{
    const QFontMetricsF metrics(font());
    return QRectF(shape.labelTopLeft, QSizeF(metrics.horizontalAdvance(shape.label) + 12, metrics.height() + 4));
}
} // namespace

QRectF bounds(const WaveGeometry::HoverMarkShape& shape)
{
    return shape.line.united(labelRect(shape)).adjusted(-3, -3, 3, 3);
}

void paint(QPainter& painter, const WaveGeometry::HoverMarkShape& shape, const QColor& text, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor line = text;
    line.setAlphaF(0.35f);
    painter.fillRect(shape.line, line);
    const QRectF label = labelRect(shape);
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
