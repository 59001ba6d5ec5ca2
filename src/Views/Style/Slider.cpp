#include "Views/Style/Slider.h"

#include "Views/Style/Contrast.h"
#include "Views/Style/ThemeStore.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

// Darker than any card or panel the dark appearance puts a slider on is light: the filled part
// keeps its contrast against it, and so against all of them.
const QColor darkCard(0x50, 0x50, 0x56);
// The strength of the text colour for the groove and the light appearance's rim: 3:1 and a
// little more on the lightest and the darkest cards of each appearance.
constexpr float lightInk = 0.56f;
constexpr float darkInk = 0.52f;
constexpr qreal grooveHeight = 4;

} // namespace

Slider::Slider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
    connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, qOverload<>(&QWidget::update));
}

Slider::Look Slider::look(const QPalette& palette, bool enabled)
{
    // The text colour tells the appearance: a window colour may be transparent under a style sheet.
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const bool dark = text.lightnessF() > 0.5;
    const QColor tint = ThemeStore::shared().theme().tint;
    Look l;
    l.groove = text;
    l.groove.setAlphaF(dark ? darkInk : lightInk);
    l.filled = dark ? Contrast::standingOut(tint, darkCard, Contrast::control + 0.2) : Contrast::fillUnderWhite(tint);
    l.knob = dark ? QColor(200, 200, 204) : QColor(Qt::white);
    l.rim = dark ? QColor::fromRgbF(0, 0, 0, 0.45f) : l.groove;
    l.focus = l.filled;
    if (!enabled) {
        for (QColor* c : {&l.groove, &l.filled, &l.rim})
            c->setAlphaF(c->alphaF() * 0.45f);
        l.knob = dark ? QColor(120, 120, 124) : QColor(244, 244, 246);
    }
    return l;
}

void Slider::paintEvent(QPaintEvent* event)
{
    if (orientation() != Qt::Horizontal) {
        QSlider::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRectF groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRectF handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const Look l = look(palette(), isEnabled());

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre = handle.center();
    const QRectF line(groove.left() + 1, centre.y() - grooveHeight / 2, groove.width() - 2, grooveHeight);
    p.setBrush(l.groove);
    p.drawRoundedRect(line, grooveHeight / 2, grooveHeight / 2);
    // The filled part runs from the minimum's end to the knob.
    const QRectF filled = option.upsideDown ? QRectF(QPointF(centre.x(), line.top()), line.bottomRight())
                                            : QRectF(line.topLeft(), QPointF(centre.x(), line.bottom()));
    p.setBrush(l.filled);
    p.drawRoundedRect(filled, grooveHeight / 2, grooveHeight / 2);

    // The knob: a disc with a soft shadow and a rim, as large as the handle allows.
    const qreal radius = std::min({handle.width(), handle.height(), qreal(18)}) / 2 - 0.5;
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.14f));
    p.drawEllipse(centre + QPointF(0, 0.75), radius + 0.25, radius + 0.25);
    const bool focused = hasFocus() && isEnabled();
    p.setBrush(l.knob);
    p.setPen(QPen(focused ? l.focus : l.rim, focused ? 2.0 : 1.0));
    const qreal inset = focused ? 1.0 : 0.5;
    p.drawEllipse(centre, radius - inset, radius - inset);
}
