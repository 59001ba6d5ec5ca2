#include "Views/Style/Slider.h"

#include "Views/Style/Contrast.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/ThemeStore.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace {

// Darker than any card or panel the dark appearance puts a slider on is light: the filled part
// keeps its contrast against it, and so against all of them.
const QColor darkCard(0x50, 0x50, 0x56);
// The strength of the text colour for the groove and the light appearance's rim: 3:1 and a
// little more on the lightest and the darkest cards of each appearance.
constexpr float lightInk = 0.56f;
constexpr float darkInk = 0.52f;
constexpr qreal grooveHeight = 4;
// The room between a knob and the focus ring around it, and what the ring needs beside the knob.
constexpr qreal ringGap = 2;
constexpr int ringRoom = int(ringGap + FocusRing::width) + 1;

} // namespace

Slider::Slider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
    connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, qOverload<>(&QWidget::update));
}

QSize Slider::sizeHint() const
{
    QSize hint = QSlider::sizeHint();
    if (orientation() == Qt::Horizontal)
        hint.setHeight(std::max(hint.height(), knobSide() + 2 * ringRoom));
    return hint;
}

QSize Slider::minimumSizeHint() const
{
    QSize hint = QSlider::minimumSizeHint();
    if (orientation() == Qt::Horizontal)
        hint.setHeight(std::max(hint.height(), knobSide() + 2 * ringRoom));
    return hint;
}

int Slider::knobSide() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    return std::min({handle.width(), handle.height(), 18});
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
    const bool dark = palette().color(QPalette::Active, QPalette::WindowText).lightnessF() > 0.5;
    if (focused && dark) {
        // A light knob leaves a tinted rim nothing to stand against on its inner side: in the
        // dark appearance the ring goes around the knob, clear of it.
        p.setBrush(l.knob);
        p.setPen(QPen(l.rim, 1.0));
        p.drawEllipse(centre, radius - 0.5, radius - 0.5);
        const qreal around = radius + ringGap + FocusRing::width;
        FocusRing::paint(p, QRectF(centre - QPointF(around, around), QSizeF(2 * around, 2 * around)), around, true);
        return;
    }
    p.setBrush(l.knob);
    p.setPen(QPen(focused ? l.focus : l.rim, focused ? 2.0 : 1.0));
    const qreal inset = focused ? 1.0 : 0.5;
    p.drawEllipse(centre, radius - inset, radius - inset);
}

namespace {

// A value a hair from a mark (a sum of tenths, a value read back from the screen) is on it.
constexpr double hair = 1e-6;

// The next mark of 1/perUnit from value in direction (1 or -1).
double nextMark(double value, int direction, int perUnit)
{
    const double scaled = value * perUnit;
    const double mark = direction > 0 ? std::floor(scaled + hair) + 1 : std::ceil(scaled - hair) - 1;
    double next = mark / perUnit;
    while (std::trunc(next * perUnit) < mark) // 29 / 100.0 × 100 is 28.999…
        next = std::nextafter(next, HUGE_VAL);
    return next;
}

} // namespace

double Slider::stepped(double value, int steps, int perUnit, double low, double high, const Shown& shown)
{
    if (!(high > low))
        return low;
    const int direction = steps > 0 ? 1 : -1;
    for (int i = 0; i < std::abs(steps); ++i) {
        double next = nextMark(value, direction, perUnit);
        if (shown && shown(next) == shown(value))
            next = nextMark(next, direction, perUnit);
        value = std::clamp(next, low, high);
    }
    return value;
}

double Slider::steppedSpeed(double speed, int steps, const Shown& shown)
{
    const int direction = steps > 0 ? 1 : -1;
    for (int i = 0; i < std::abs(steps); ++i) {
        const auto perUnit = [direction](double value) {
            return (direction > 0 ? value >= 1 - hair : value > 1 + hair) ? 10 : 20;
        };
        double next = stepped(speed, direction, perUnit(speed), 0.25, 4);
        if (shown && shown(next) == shown(speed))
            next = stepped(next, direction, perUnit(next), 0.25, 4);
        speed = next;
    }
    return speed;
}

void Slider::keyPressEvent(QKeyEvent* event)
{
    if (!keyStep_ || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        QSlider::keyPressEvent(event);
        return;
    }
    // Right goes toward the maximum unless the slider runs the other way (right to left).
    const int forward = isRightToLeft() != invertedControls() && orientation() == Qt::Horizontal ? -1 : 1;
    const int up = invertedControls() ? -1 : 1;
    int steps = 0;
    switch (event->key()) {
    case Qt::Key_Right: steps = forward; break;
    case Qt::Key_Left: steps = -forward; break;
    case Qt::Key_Up: steps = up; break;
    case Qt::Key_Down: steps = -up; break;
    case Qt::Key_PageUp: steps = 10 * up; break;
    case Qt::Key_PageDown: steps = -10 * up; break;
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    event->accept();
    auto step = keyStep_; // the step may replace the function
    step(steps);
}
