#include "Views/Style/AmbientBackground.h"

#include "Views/Style/ThemeStore.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <array>
#include <cmath>

namespace {

const QPointF points[9] = {
    {0, 0}, {0.5, 0}, {1, 0}, {0, 0.5}, {0.6, 0.42}, {1, 0.5}, {0, 1}, {0.5, 1}, {1, 1},
};

// The long side of the image the mesh is computed in; it is then scaled smoothly to the widget.
constexpr int renderSide = 160;

// Cubic Hermite weights of the three nodes at t in [0, 1] (nodes at 0, 0.5, 1), with tangents
// taken from the neighbouring nodes (Catmull-Rom in the middle, one-sided at the ends), so the
// surface passes through every node and is smooth across the middle.
std::array<double, 3> weights(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    const bool second = t > 0.5;
    const double s = second ? (t - 0.5) * 2 : t * 2; // position within the span
    const double h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s;
    const double h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
    // Tangents in span units: m0 = n1 - n0, m1 = (n2 - n0) / 2, m2 = n2 - n1.
    std::array<double, 3> w{};
    if (!second) { // between node 0 and node 1: value n0*h00 + m0*h10 + n1*h01 + m1*h11
        w[0] = h00 - h10 - 0.5 * h11;
        w[1] = h10 + h01;
        w[2] = 0.5 * h11;
    } else { // between node 1 and node 2, with tangents m1 and m2
        w[0] = -0.5 * h10;
        w[1] = h00 - h11;
        w[2] = 0.5 * h10 + h01 + h11;
    }
    return w;
}

// The point of the surface at parameters (u, v).
QPointF surface(double u, double v)
{
    const auto wu = weights(u), wv = weights(v);
    QPointF p;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            p += points[r * 3 + c] * (wu[c] * wv[r]);
    }
    return p;
}

} // namespace

AmbientBackground::AmbientBackground(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    themeID_ = ThemeStore::shared().themeID();
    drawnDark_ = isDark();
    from_ = ThemeStore::shared().theme().mesh(drawnDark_);
    blend_ = new QVariantAnimation(this);
    blend_->setStartValue(0.0);
    blend_->setEndValue(1.0);
    blend_->setDuration(400);
    blend_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(blend_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, &AmbientBackground::themeChanged);
}

AmbientBackground::~AmbientBackground() = default;

const QPointF* AmbientBackground::controlPoints() { return points; }

bool AmbientBackground::isDark() const { return ThemeStore::isDarkPalette(palette()); }

void AmbientBackground::themeChanged()
{
    // Blend from what is on screen now (the old theme, or a blend toward it) to the new theme.
    from_ = meshToward(AppTheme::find(themeID_).value_or(AppTheme::aurora()));
    themeID_ = ThemeStore::shared().themeID();
    blend_->stop();
    blend_->start();
}

QList<QColor> AmbientBackground::currentMesh() const { return meshToward(ThemeStore::shared().theme()); }

QList<QColor> AmbientBackground::meshToward(const AppTheme& theme) const
{
    const QList<QColor> target = theme.mesh(isDark());
    if (blend_->state() != QAbstractAnimation::Running)
        return target;
    const double k = blend_->currentValue().toDouble();
    QList<QColor> mixed;
    for (int i = 0; i < 9; ++i) {
        const QColor& a = from_[i];
        const QColor& b = target[i];
        mixed.append(QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * k),
                                      float(a.greenF() + (b.greenF() - a.greenF()) * k),
                                      float(a.blueF() + (b.blueF() - a.blueF()) * k)));
    }
    return mixed;
}

void AmbientBackground::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        // A change of appearance is not blended. Other palette changes (the accent follows the
        // theme, so every theme change brings one) leave a running blend alone.
        const bool dark = isDark();
        if (dark != drawnDark_ && blend_->state() == QAbstractAnimation::Running)
            blend_->stop();
        drawnDark_ = dark;
        update();
    }
    QWidget::changeEvent(event);
}

QImage AmbientBackground::render(const QList<QColor>& mesh, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    if (size.isEmpty() || mesh.size() != 9)
        return image;
    double rgb[9][3];
    for (int i = 0; i < 9; ++i) {
        rgb[i][0] = mesh[i].redF();
        rgb[i][1] = mesh[i].greenF();
        rgb[i][2] = mesh[i].blueF();
    }
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double py = size.height() > 1 ? double(y) / (size.height() - 1) : 0.5;
        for (int x = 0; x < size.width(); ++x) {
            const double px = size.width() > 1 ? double(x) / (size.width() - 1) : 0.5;
            // Find the parameters whose surface point is this pixel. The surface is the plane
            // with its middle moved a little, so the fixed-point step converges quickly.
            double u = px, v = py;
            for (int i = 0; i < 8; ++i) {
                const QPointF s = surface(u, v);
                u = std::clamp(u + (px - s.x()), 0.0, 1.0);
                v = std::clamp(v + (py - s.y()), 0.0, 1.0);
            }
            const auto wu = weights(u), wv = weights(v);
            double c[3] = {0, 0, 0};
            for (int r = 0; r < 3; ++r) {
                for (int col = 0; col < 3; ++col) {
                    const double w = wu[col] * wv[r];
                    for (int k = 0; k < 3; ++k)
                        c[k] += rgb[r * 3 + col][k] * w;
                }
            }
            line[x] = qRgb(std::clamp(int(std::lround(c[0] * 255)), 0, 255), std::clamp(int(std::lround(c[1] * 255)), 0, 255),
                           std::clamp(int(std::lround(c[2] * 255)), 0, 255));
        }
    }
    return image;
}

void AmbientBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QList<QColor> mesh = currentMesh();
    const QSize own = size();
    if (own.isEmpty())
        return;
    const double scale = double(renderSide) / qMax(own.width(), own.height());
    const QSize small(qMax(2, int(std::ceil(own.width() * qMin(1.0, scale)))),
                      qMax(2, int(std::ceil(own.height() * qMin(1.0, scale)))));
    if (cache_.size() != small || cacheMesh_ != mesh) {
        cache_ = render(mesh, small);
        cacheMesh_ = mesh;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(rect()), cache_);
}
