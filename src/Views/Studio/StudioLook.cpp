/*
 * Supplies the colours, widget styling, painting helpers and push button that give the Studio its
 * look. Colours are functions of the dark flag and are worked out when needed; the styling helpers
 * apply them once and again each time ThemeStore reports a new appearance. The painting helpers
 * split an area into horizontal strips that meet without overlapping. The button derives its
 * colours from its state through face() and painted(), and sizeHint() and paintEvent() must agree
 * on paddings and gaps for a title to fit.
 */
#include "Views/Studio/StudioLook.h"

#include "Views/Style/Contrast.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Style/Typography.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

QColor grey(double g)
{
    return QColor::fromRgbF(float(g), float(g), float(g), 1);
}

// The argument of white() and black() is an opacity, while that of grey() is a brightness.
// Surfaces made with these two tint whatever was painted beneath them.
QColor white(double a)
{
    return QColor::fromRgbF(1, 1, 1, float(a));
}

QColor black(double a)
{
    return QColor::fromRgbF(0, 0, 0, float(a));
}

} // namespace

namespace FCP {

bool isDark()
{
    return ThemeStore::shared().isDark();
}

// These share one signature so that followColour() can take any of them as a function pointer. The
// two text colours are opaque; most surfaces below are translucent, so the result depends on what
// lies under them.
QColor text(bool dark) { return dark ? grey(0.92) : grey(0.12); }
QColor dim(bool dark) { return dark ? grey(0.64) : grey(0.40); }
QColor field(bool dark) { return dark ? black(0.30) : white(0.78); }
QColor button(bool dark) { return dark ? white(0.14) : black(0.08); }
QColor bg(bool dark) { return dark ? black(0.12) : white(0.30); }
QColor panel(bool dark) { return dark ? white(0.05) : white(0.42); }
QColor bar(bool dark) { return dark ? white(0.09) : white(0.62); }
QColor line(bool dark) { return dark ? black(0.35) : black(0.14); }
QColor playhead(bool dark) { return dark ? white(0.95) : grey(0.10); }
QColor skimmer(bool dark) { return dark ? white(0.50) : black(0.40); }
QColor grid(bool dark) { return dark ? white(0.045) : black(0.07); }
QColor laneAlt(bool dark) { return dark ? white(0.02) : black(0.035); }

// The same in both appearances, hence without the dark flag.
QColor select()
{
    static const QColor colour = QColor::fromRgbF(0.98f, 0.80f, 0.22f, 1);
    return colour;
}

// Read from the current theme at each call, so callers should ask again when painting instead of
// keeping the result.
QColor tint()
{
    return ThemeStore::shared().theme().tint;
}

// Keeps the function, not a colour, and calls it again on each change of appearance. Setting three
// palette roles covers labels, text fields and buttons alike.
void followColour(QWidget* widget, QColor (*colour)(bool dark))
{
    const auto apply = [widget, colour] {
        QPalette palette = widget->palette();
        const QColor c = colour(isDark());
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(role, c);
        widget->setPalette(palette);
    };
    apply();
    // The widget is the connection's context object: Qt drops the connection when the widget is
    // destroyed, so the captured pointer isn't used after that.
    QObject::connect(&ThemeStore::shared(), &ThemeStore::appearanceChanged, widget, apply);
}

// Replaces the widget's whole style sheet, at once and on each change of appearance, so other
// rules set on the same widget would be lost. The selector also matches subclasses of QLineEdit.
// The padding is inserted as style sheet text, for example "3px 6px", and HexArgb keeps the
// opacity of the colours.
void styleField(QWidget* target, int radius, const QString& padding, bool fill)
{
    const auto apply = [target, radius, padding, fill] {
        const bool dark = isDark();
        const QString back = fill ? FCP::field(dark).name(QColor::HexArgb) : QStringLiteral("transparent");
        target->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: %3px; padding: %4; }")
                                 .arg(back, text(dark).name(QColor::HexArgb), QString::number(radius), padding));
    };
    apply();
    QObject::connect(&ThemeStore::shared(), &ThemeStore::appearanceChanged, target, apply);
}

void styleRule(QWidget* rule)
{
    const auto apply = [rule] { rule->setStyleSheet(QStringLiteral("background: %1;").arg(line(isDark()).name(QColor::HexArgb))); };
    apply();
    QObject::connect(&ThemeStore::shared(), &ThemeStore::appearanceChanged, rule, apply);
}

// Adds the same amount to red, green and blue and keeps the opacity. Each channel stops at 0 and
// 1: 0.95 shifted by 0.08 gives 1, and 0.05 shifted by -0.12 gives 0.
QColor shifted(const QColor& c, double delta)
{
    const auto move = [delta](float v) { return float(std::clamp(double(v) + delta, 0.0, 1.0)); };
    const QColor rgb = c.toRgb();
    return QColor::fromRgbF(move(rgb.redF()), move(rgb.greenF()), move(rgb.blueF()), rgb.alphaF());
}

} // namespace FCP

namespace Canvas {

namespace {

// Device rows per band: whole spans per row for a rectangle, a few per row for a shape's edges.
constexpr int fillRows = 64;
constexpr int shapeRows = 16;

// Calls band with strips of the full width from top to bottom. The strips cover the area without
// gaps or overlaps; an area without height gives no call.
template <typename Band>
void bands(QPainter& p, const QRectF& area, int deviceRows, Band band)
{
    // Bands meet on whole device rows, so an antialiased edge is never painted twice.
    const qreal ratio = std::max(p.device()->devicePixelRatio(), 1.0);
    for (qreal top = area.top(); top < area.bottom();) {
        // With a ratio of 2, 64 rows and an area from 10.25 to 60, the first strip ends at (20 +
        // 64) / 2 = 42 and the second at 60, the area's end. Rounding down affects just the first
        // strip, which may be a little shorter than the rest.
        const qreal next = std::min((std::floor(top * ratio) + deviceRows) / ratio, area.bottom());
        band(QRectF(area.left(), top, area.width(), next - top));
        top = next;
    }
}

} // namespace

// Gives the opaque colour seen when top is painted on bottom; the opacity of bottom is ignored.
// White at 0.5 over black gives a grey of 0.5.
QColor over(const QColor& top, const QColor& bottom)
{
    const QColor t = top.toRgb();
    const QColor b = bottom.toRgb();
    const float a = t.alphaF();
    return QColor::fromRgbF(t.redF() * a + b.redF() * (1 - a), t.greenF() * a + b.greenF() * (1 - a),
                            t.blueF() * a + b.blueF() * (1 - a));
}

void fill(QPainter& p, const QRectF& r, const QColor& colour)
{
    // Opaque colours and low areas are filled in one go. At a ratio of 2 a height of 31 is 62 rows
    // and filled directly, while 32 reaches 64 and goes through bands().
    if (colour.alpha() == 255 || r.height() * p.device()->devicePixelRatio() < fillRows) {
        p.fillRect(r, colour);
        return;
    }
    bands(p, r, fillRows, [&](const QRectF& band) { p.fillRect(band, colour); });
}

// Runs paint once for each strip, so it must draw the same picture every time and have no side
// effects that add up. Its changes to the painter are undone after each strip.
void inBands(QPainter& p, const QRectF& area, const std::function<void()>& paint)
{
    // Clipped on whole device pixels, with room for the antialiased edge pixels around the area.
    const qreal ratio = std::max(p.device()->devicePixelRatio(), 1.0);
    const qreal top = std::floor(area.top() * ratio) / ratio;
    const qreal bottom = std::ceil(area.bottom() * ratio) / ratio;
    // One unit wider on each side than the rounded area: from 10.4 to 20.2 the strips run from 9
    // to 22.
    const QRectF outer(std::floor(area.left()) - 1, top, std::ceil(area.right()) - std::floor(area.left()) + 2, bottom - top);
    bands(p, outer, shapeRows, [&](const QRectF& band) {
        p.save();
        // Intersecting keeps a clip the caller has already set.
        p.setClipRect(band, Qt::IntersectClip);
        paint();
        p.restore();
    });
}

} // namespace Canvas

namespace StudioPalette {

const std::array<QColor, count>& colors()
{
    static const std::array<QColor, count> table{
        QColor::fromRgbF(0.20f, 0.60f, 0.38f), QColor::fromRgbF(0.26f, 0.46f, 0.84f),
        QColor::fromRgbF(0.55f, 0.38f, 0.80f), QColor::fromRgbF(0.84f, 0.52f, 0.20f),
        QColor::fromRgbF(0.17f, 0.60f, 0.64f), QColor::fromRgbF(0.80f, 0.36f, 0.56f),
    };
    return table;
}

// Paired with colors() by position: index 3 is orange in both. Reorder or extend the two tables
// together.
const std::array<QString, count>& names()
{
    static const std::array<QString, count> table{QStringLiteral("Green"), QStringLiteral("Blue"),
                                                  QStringLiteral("Purple"), QStringLiteral("Orange"),
                                                  QStringLiteral("Teal"), QStringLiteral("Pink")};
    return table;
}

// The remainder in C++ keeps the sign of the number, so count is added and the remainder taken
// again. With a count of 6, -1 gives -1 + 6 = 5 and 7 gives 1.
int wrap(int colorIndex)
{
    return ((colorIndex % count) + count) % count;
}

// Accepts any int, negative ones included, because wrap() brings it into the table's range.
QColor color(int colorIndex)
{
    return colors()[size_t(wrap(colorIndex))];
}

} // namespace StudioPalette

// MARK: - FCPButton

FCPButton::Face FCPButton::face(const Style& style, bool enabled, bool pressed, bool hovering, bool dark)
{
    Face f;
    f.filled = enabled && (style.on || style.prominent);
    // Disabled comes first and ignores on, prominent, pressed and hovering. The button colour
    // keeps 35% of its opacity, in dark mode 0.14 * 0.35 = 0.049.
    if (!enabled) {
        QColor fill = FCP::button(dark);
        fill.setAlphaF(fill.alphaF() * 0.35f);
        QColor label = FCP::dim(dark);
        label.setAlphaF(0.45f);
        return {fill, 0, label, false};
    }
    // A filled face carries a white label: the tint is darkened as far as white needs to read.
    f.fill = f.filled ? Contrast::fillUnderWhite(FCP::tint()) : FCP::button(dark);
    f.label = f.filled ? QColor(Qt::white) : FCP::text(dark);
    // Pressed wins over hovering. The shift is only recorded here; painted() applies it.
    f.brightness = pressed ? -0.12 : hovering ? 0.08 : 0;
    return f;
}

// A filled face is checked against white a second time, because the hover shift lightens it after
// face() had darkened it for the label.
QColor FCPButton::Face::painted() const
{
    const QColor shown = FCP::shifted(fill, brightness);
    return filled ? Contrast::fillUnderWhite(shown, Contrast::text) : shown;
}

FCPButton::FCPButton(const QString& symbol, const QString& title, Style style, QWidget* parent)
    : QAbstractButton(parent)
    , style_(style)
    , symbol_(symbol)
    , title_(title)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    // Tab reaches the button, but a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FCPButton::setStyle(Style style)
{
    style_ = style;
    // The style decides between text and symbol and sets the padding, so the size may change along
    // with the look.
    updateGeometry();
    update();
}

void FCPButton::setOn(bool on)
{
    if (style_.on == on)
        return;
    // Affects the colours alone, so a repaint is enough and the layout isn't disturbed.
    style_.on = on;
    update();
}

void FCPButton::setSymbol(const QString& symbol)
{
    if (symbol_ == symbol)
        return;
    symbol_ = symbol;
    update();
}

void FCPButton::setTitle(const QString& title)
{
    if (title_ == title)
        return;
    title_ = title;
    updateGeometry();
    update();
}

void FCPButton::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    // The timer is made on the first use and kept for later ones. Steps of 30 degrees every 80 ms
    // make a full turn in 12 steps, or 960 ms.
    if (busy && !spin_) {
        spin_ = new QTimer(this);
        spin_->setInterval(80);
        connect(spin_, &QTimer::timeout, this, [this] {
            turn_ = (turn_ + 30) % 360;
            update();
        });
    }
    if (spin_) {
        if (busy)
            spin_->start();
        else
            spin_->stop();
    }
    update();
}

void FCPButton::setLabelSize(double pixels)
{
    labelSize_ = pixels;
    updateGeometry();
    update();
}

// A stretching button fills the width it is given, and its small minimumSizeHint() lets it shrink
// below its title, which paintEvent() then scales or elides.
void FCPButton::setStretch(bool stretch)
{
    stretch_ = stretch;
    setSizePolicy(stretch ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont FCPButton::labelFont() const
{
    return Typography::system(labelSize_, style_.text ? QFont::DemiBold : QFont::Medium);
}

// Without text the size is fixed. Otherwise it is title, symbol, a gap of 5 if both are there, and
// the padding on both sides, rounded up so that the title isn't cut: a title of 50.3 alone gives
// 75, or 55 when tight.
QSize FCPButton::sizeHint() const
{
    if (!style_.text)
        return {28, 22};
    const QFontMetricsF metrics(labelFont());
    double width = metrics.horizontalAdvance(title_);
    if (!symbol_.isEmpty())
        width += Symbols::sideFor(12) + (title_.isEmpty() ? 0 : 5);
    const double padding = style_.tight ? 2 : 12;
    return {int(std::ceil(width + 2 * padding)), 22};
}

QSize FCPButton::minimumSizeHint() const
{
    if (stretch_)
        return {style_.text ? 24 : 28, 22};
    return sizeHint();
}

void FCPButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = FCP::isDark();
    const Face f = face(style_, isEnabled(), isDown(), hovering_, dark);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    p.fillPath(shape, f.painted());
    if (hasFocus() && isEnabled())
        FocusRing::paintOnFace(p, rect(), 5, f.filled, dark);

    QFont font = labelFont();
    // The paddings and the gap repeat those in sizeHint(); if they drift apart, a button at its
    // preferred size no longer fits its title.
    const double padding = style_.text ? (style_.tight ? 2 : 12) : 0;
    const QRectF inner = QRectF(rect()).adjusted(padding, 0, -padding, 0);
    const double side = Symbols::sideFor(12);
    double textWidth = QFontMetricsF(font).horizontalAdvance(title_);
    const double symbolWidth = symbol_.isEmpty() ? 0 : side + ((style_.text && !title_.isEmpty()) ? 5 : 0);
    // Shrinks a title that is too wide, though not below minimumScale_: 80 wide in a space of 60
    // asks for 0.75, which turns a label of 12 pixels into 9. What still doesn't fit is elided
    // further down.
    if (style_.text && textWidth + symbolWidth > inner.width() && minimumScale_ < 1) {
        const double scale = std::max(minimumScale_, (inner.width() - symbolWidth) / std::max(textWidth, 1.0));
        font.setPixelSize(std::max(1, int(std::floor(labelSize_ * scale))));
        textWidth = QFontMetricsF(font).horizontalAdvance(title_);
    }
    // While busy, the spinner takes the place of both symbol and title. Qt counts arc angles in
    // sixteenths of a degree, counterclockwise, so the negated start makes the 270 degree arc turn
    // clockwise.
    if (busy_) {
        const double r = 5.5;
        p.setPen(QPen(f.label, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(inner.center() - QPointF(r, r), QSizeF(2 * r, 2 * r)), -turn_ * 16, 270 * 16);
        return;
    }
    if (!style_.text) {
        Symbols::paint(p, symbol_, QRectF(inner.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), f.label);
        return;
    }
    // Capped at the inner width, so content that is too wide starts at the left padding instead of
    // being centred past it.
    const double total = std::min(inner.width(), textWidth + symbolWidth);
    double x = inner.center().x() - total / 2;
    if (!symbol_.isEmpty()) {
        Symbols::paint(p, symbol_, QRectF(x, inner.center().y() - side / 2, side, side), f.label);
        x += symbolWidth;
    }
    p.setFont(font);
    p.setPen(f.label);
    const QString shown = QFontMetricsF(font).elidedText(title_, Qt::ElideRight, inner.right() - x);
    p.drawText(QRectF(x, inner.top(), inner.right() - x, inner.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

void FCPButton::enterEvent(QEnterEvent* event)
{
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FCPButton::leaveEvent(QEvent* event)
{
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

namespace {

// Enter on the number pad carries the keypad modifier, which is therefore masked out. With Shift,
// Ctrl or another modifier this is false and the key takes the ordinary path.
bool isReturn(const QKeyEvent* event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isSpace(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Space || event->key() == Qt::Key_Select;
}

} // namespace

void FCPButton::keyPressEvent(QKeyEvent* event)
{
    if (isReturn(event)) {
        // Holding the key down clicks once. Repeats are still accepted, so they don't travel on to
        // the parent.
        if (isEnabled() && !event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    if (isSpace(event)) {
        event->ignore(); // for the screen: Space starts and stops the playback
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void FCPButton::keyReleaseEvent(QKeyEvent* event)
{
    // The release has to be passed on like the press, so that QAbstractButton sees neither half of
    // a Space key stroke.
    if (isSpace(event)) {
        event->ignore();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}
