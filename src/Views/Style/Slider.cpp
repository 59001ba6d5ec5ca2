#include "Views/Style/Slider.h"

#include "Views/Style/Contrast.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/ThemeStore.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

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
    setFocusPolicy(Qt::StrongFocus); // the wheel itself never gives the focus
    connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, qOverload<>(&QWidget::update));
}

// A slider destroyed while it takes the wheel stops watching first: the focus change its own
// destruction brings about must not reach a half-destroyed slider.
Slider::~Slider() { leaveWheel(); }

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
    step(steps);
}

// The wheel ----------------------------------------------------------------------------------------

bool Slider::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        // Before the press is handled: a Tab moves the focus on, and takes the wheel back with it.
        takeWheel();
        break;
    case QEvent::Hide:
        leaveWheel();
        break;
    case QEvent::EnabledChange:
        if (!isEnabled())
            leaveWheel();
        break;
    default:
        break;
    }
    return QSlider::event(event);
}

bool Slider::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application while the slider takes the wheel: a press or a wheel anywhere
    // else ends it. A wheel the slider takes never reaches another widget, so what is seen here was
    // turned over something else (a panel that scrolls, or that passes it on to its parents).
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick
         || event->type() == QEvent::Wheel)
        && watched->isWidgetType() && watched != this && !isAncestorOf(static_cast<QWidget*>(watched)))
        leaveWheel();
    return QSlider::eventFilter(watched, event);
}

void Slider::takeWheel()
{
    leaveWheel();
    takesWheel_ = true;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
                wheelWatch_.append(connect(bar, &QAbstractSlider::valueChanged, this, &Slider::leaveWheel));
    wheelWatch_.append(connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now != this)
            leaveWheel();
    }));
    qApp->installEventFilter(this);
}

void Slider::leaveWheel()
{
    if (!takesWheel_)
        return;
    takesWheel_ = false;
    wheelRest_ = 0;
    for (const QMetaObject::Connection& c : std::as_const(wheelWatch_))
        disconnect(c);
    wheelWatch_.clear();
    qApp->removeEventFilter(this);
}

void Slider::wheelEvent(QWheelEvent* event)
{
    if (!takesWheel_ || !isEnabled()) {
        passOn(event);
        return;
    }
    event->accept();
    // The wheel's own direction, as Qt's sliders take it: away from the hand (or to the right)
    // goes toward the maximum, whatever the desktop's "natural scrolling" made of the deltas.
    const QPoint angle = event->angleDelta();
    int delta = std::abs(angle.x()) > std::abs(angle.y()) ? -angle.x() : angle.y();
    if (event->inverted())
        delta = -delta;
    if (invertedControls())
        delta = -delta;
    if (delta == 0)
        return;
    if (wheelRest_ != 0 && (wheelRest_ > 0) != (delta > 0))
        wheelRest_ = 0; // turned back: what was turned the other way is dropped
    wheelRest_ += delta;
    const int notches = wheelRest_ / QWheelEvent::DefaultDeltasPerStep;
    wheelRest_ -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0)
        step(notches);
}

void Slider::step(int steps)
{
    if (keyStep_) {
        auto keyStep = keyStep_; // the step may replace the function
        keyStep(steps);
    } else {
        setValue(int(std::clamp(qint64(value()) + qint64(steps) * singleStep(), qint64(minimum()), qint64(maximum()))));
    }
}

void Slider::passOn(QWheelEvent* event)
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            QWheelEvent passed(mapTo(area->viewport(), event->position()), event->globalPosition(), event->pixelDelta(),
                               event->angleDelta(), event->buttons(), event->modifiers(), event->phase(),
                               event->inverted(), event->source(), event->pointingDevice());
            QCoreApplication::sendEvent(area->viewport(), &passed);
            event->accept();
            return;
        }
    event->ignore(); // on to the parents
}
