/*
 * Draws a clickable topic card with a two-colour gradient, a tinted shadow, a large tilted symbol
 * and a title. Entering or leaving with the pointer sets the hover flag and starts an animation;
 * each animation step stores a new scale and requests a repaint, and painting reads both to size
 * the card and its shadow.
 */
#include "Views/Discover/TopicTile.h"

#include "Views/Style/Contrast.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/Glass.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/Typography.h"

#include <QPainter>
#include <QPainterPath>

TopicTile::TopicTile(Topic topic, std::pair<QColor, QColor> hue, QWidget* parent)
    : QAbstractButton(parent)
    , topic_(std::move(topic))
    , hue_(std::move(hue))
{
    // Reads the member because the parameter has already been moved from.
    setText(topic_.title);
    // The extra 12 is the margin paintEvent takes off again: 2 above and 10 below, leaving a 120
    // high card.
    setFixedHeight(120 + 12);
    setMinimumWidth(210);
    setMaximumWidth(300 + 12);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // A quick spring-like ease: a little past the target, then settling.
    growth_.setDuration(180);
    growth_.setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
    connect(&growth_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        scale_ = value.toReal();
        update();
    });
}

void TopicTile::animateTo(qreal target)
{
    // Starting from the current scale lets a pointer that leaves mid-growth shrink the card
    // without a jump.
    growth_.stop();
    growth_.setStartValue(scale_);
    growth_.setEndValue(target);
    growth_.start();
}

void TopicTile::enterEvent(QEnterEvent* event)
{
    hovering_ = true;
    animateTo(1.025);
    QAbstractButton::enterEvent(event);
}

void TopicTile::leaveEvent(QEvent* event)
{
    hovering_ = false;
    animateTo(1.0);
    QAbstractButton::leaveEvent(event);
}

void TopicTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Room for the shadow and the hover growth around the 120 pt tile.
    QRectF tile = QRectF(rect()).adjusted(6, 2, -6, -10);
    const QPointF centre = tile.center();
    p.translate(centre);
    p.scale(scale(), scale());
    p.translate(-centre);
    const QPainterPath shape = Glass::roundedRect(tile, 20);
    QColor shadow = hue_.first;
    const int radius = hovering_ ? 14 : 8;
    // Stacked translucent shapes build up towards the card, giving a soft edge: 7 passes from
    // radius 14 when hovering, 4 from radius 8 otherwise.
    for (int i = radius; i > 0; i -= 2) {
        shadow.setAlphaF(float((hovering_ ? 0.4 : 0.2) / radius * 1.2));
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawPath(Glass::roundedRect(tile.translated(0, 4).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), 20 + i / 2.0));
    }
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    gradient.setColorAt(0, hue_.first);
    gradient.setColorAt(1, hue_.second);
    p.fillPath(shape, gradient);
    p.save();
    p.setClipPath(shape);
    // The symbol's centre lies 160 right and 102 down, so its 80-unit box reaches 142 down, past
    // the 120 high card, and the clip trims it.
    p.translate(tile.left() + 120 + 40, tile.top() + 62 + 40);
    p.rotate(-12);
    QColor faint(Qt::white);
    faint.setAlphaF(0.28f);
    Symbols::paint(p, topic_.symbol, QRectF(-40, -40, 80, 80), faint, Symbols::Weight::semibold);
    p.restore();
    QColor edge(Qt::white);
    edge.setAlphaF(0.15f);
    p.setPen(QPen(edge, 1));
    p.setBrush(Qt::NoBrush);
    // The half-unit inset keeps the one-unit outline inside the card's edge.
    p.drawPath(Glass::roundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 20));
    if (hasFocus()) {
        // White, or black on the lightest colours, whichever stands out more on both ends of the fill.
        const auto least = [this](const QColor& ring) {
            return std::min(Contrast::ratio(ring, hue_.first), Contrast::ratio(ring, hue_.second));
        };
        FocusRing::paintOnFill(p, tile, 20, 3, least(Qt::white) >= least(Qt::black) ? QColor(Qt::white) : QColor(Qt::black));
    }
    const QRectF textRect = tile.adjusted(16, 16, -16, -16);
    p.setFont(Typography::system(18, QFont::Bold));
    p.setPen(QColor(0, 0, 0, 64));
    // The dark copy goes first, one unit lower, so the white title lies over it.
    p.drawText(textRect.translated(0, 1), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, topic_.title);
    p.setPen(Qt::white);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, topic_.title);
}
