/*
 * Measures and paints a two-line capsule button on top of Qt's button behaviour. Setters store
 * state and return early when nothing changed; those that affect the size also ask the layout to
 * measure again. paintEvent reads selection, palette, theme, hover, press and focus afresh each
 * time, so a state change only has to trigger a repaint. Measuring and painting share the same
 * fonts, padding and line spacing and must change together, or the text no longer fits its hint.
 */
#include "Views/Style/GlassChip.h"

#include "Views/Style/FocusRing.h"
#include "Views/Style/Glass.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Style/Typography.h"

#include <QPainter>
#include <QTextOption>
#include <cmath>

namespace {

constexpr int horizontalPadding = 15;
constexpr int paddingWithDetail = 6;
constexpr int paddingAlone = 8;
constexpr int lineSpacing = 1;

// Rounded up so that a fractional text width never gets less than its full room.
int lineWidth(const QFont& font, const QString& text) { return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))); }
int lineHeight(const QFont& font) { return int(std::ceil(QFontMetricsF(font).height())); }

} // namespace

GlassChip::GlassChip(QWidget* parent) : QAbstractButton(parent)
{
    // Repaints on pointer enter and leave, which paintEvent needs because it reads underMouse()
    // only while painting.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) {
            auto action = action_; // the action may replace or delete this chip
            action();
        }
    });
    connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, qOverload<>(&QWidget::update));
}

GlassChip::GlassChip(const QString& title, const std::optional<QString>& detail, bool selected, bool rtl,
                     std::function<void()> action, QWidget* parent)
    : GlassChip(parent)
{
    setText(title);
    detail_ = detail;
    selected_ = selected;
    rtl_ = rtl;
    action_ = std::move(action);
}

void GlassChip::setTitle(const QString& title)
{
    if (title == text())
        return;
    // setText() repaints by itself, so no update() is needed here.
    setText(title);
    updateGeometry();
}

void GlassChip::setDetail(const std::optional<QString>& detail)
{
    if (detail == detail_)
        return;
    // A present but empty detail still counts as a second line; only nullopt gives the lone-title
    // layout.
    detail_ = detail;
    updateGeometry();
    update();
}

void GlassChip::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

void GlassChip::setRtl(bool rtl)
{
    if (rtl == rtl_)
        return;
    rtl_ = rtl;
    update();
}

void GlassChip::setAction(std::function<void()> action) { action_ = std::move(action); }

QFont GlassChip::titleFont() { return Typography::font(Typography::Style::callout, QFont::Medium); }
QFont GlassChip::detailFont() { return Typography::font(Typography::Style::caption2); }

QSize GlassChip::sizeHint() const
{
    int w = lineWidth(titleFont(), text());
    int h = lineHeight(titleFont());
    if (detail_) {
        w = qMax(w, lineWidth(detailFont(), *detail_));
        h += lineSpacing + lineHeight(detailFont());
    }
    // With a title 18 high and a detail 13 high: 18 + 1 + 13 + 2 * 6 = 44; the title alone gives
    // 18 + 2 * 8 = 34.
    const int vertical = detail_ ? paddingWithDetail : paddingAlone;
    return {w + 2 * horizontalPadding, h + 2 * vertical};
}

QSize GlassChip::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // Lets a long title shrink and elide, but never asks for more than the full hint: at height 34
    // the floor is 64 wide, while a chip 50 wide stays at 50.
    return {qMin(hint.width(), hint.height() + 2 * horizontalPadding), hint.height()};
}

QColor GlassChip::textColor() const { return selected_ ? QColor(Qt::white) : palette().color(QPalette::WindowText); }

void GlassChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    Glass::Style style;
    style.dark = ThemeStore::isDarkPalette(palette());
    if (selected_)
        style.tint = ThemeStore::shared().theme().tint;
    // underMouse() can hold for a disabled chip too, which must not light up.
    style.hovered = underMouse() && isEnabled();
    style.pressed = isDown();
    // One pixel is kept free at the bottom for the shadow.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    Glass::paint(p, Glass::capsule(body), style);

    if (hasFocus())
        FocusRing::paintOnFace(p, body.adjusted(-0.5, -0.5, 0.5, 0.5), -1, selected_, style.dark, 3);

    QColor color = textColor();
    if (!isEnabled())
        color.setAlphaF(0.45f);
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(rtl_ ? Qt::RightToLeft : Qt::LeftToRight);

    const QFont tf = titleFont(), df = detailFont();
    const int th = lineHeight(tf);
    const int dh = detail_ ? lineSpacing + lineHeight(df) : 0;
    // Centres both lines as one block on the body, not the widget: at height 44 the body's centre
    // is 21.5, so a block of 32 starts at 5.5.
    const qreal top = body.center().y() - (th + dh) / 2.0;
    const qreal textWidth = width() - 2 * horizontalPadding;
    const QRectF titleRect(horizontalPadding, top, textWidth, th);

    p.setFont(tf);
    p.setPen(color);
    p.drawText(titleRect, QFontMetrics(tf).elidedText(text(), Qt::ElideRight, int(textWidth)),
               option);
    if (detail_) {
        QColor dim = color;
        // Multiplied, not set, so a disabled chip's detail stays fainter than its title: 0.45 *
        // 0.7 = 0.315.
        dim.setAlphaF(dim.alphaF() * 0.7f);
        p.setFont(df);
        p.setPen(dim);
        const QRectF detailRect(horizontalPadding, top + th + lineSpacing, textWidth, lineHeight(df));
        p.drawText(detailRect,
                   QFontMetrics(df).elidedText(*detail_, Qt::ElideRight, int(textWidth)), option);
    }
}
