/*
 * Supplies text tones, focus rings, field sizing and line wrapping, and paints a set of labels,
 * cards, buttons and a switch. The painted widgets read the palette and the theme at paint time,
 * so a repaint is enough to pick up a change, while plain labels get a helper that rewrites their
 * palette. SymbolLabel, GlassButton and Toggle measure themselves in sizeHint() and lay out again
 * in paintEvent(), so gaps, padding and spare pixels must agree between the two. The ring and tone
 * helpers are children of widgets they serve, work through event filters and are freed with their
 * parent.
 */
#include "Views/ViewKit.h"

#include "Views/Style/FocusRing.h"
#include "Views/Style/Glass.h"
#include "Views/Style/Spinner.h"
#include "Views/Style/ThemeStore.h"

#include <QEvent>
#include <QLineEdit>
#include <QFontMetricsF>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// The strengths of the secondary and tertiary tones: both keep 4.5:1 against the window and the
// glass in either appearance and every theme.
constexpr float secondaryAlpha = 0.76f;
constexpr float tertiaryAlpha = 0.66f;

} // namespace

QColor ViewKit::secondary(const QPalette& palette)
{
    // setAlphaF() replaces the alpha instead of scaling it, so toning a colour twice does not fade
    // it further.
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(secondaryAlpha);
    return c;
}

QColor ViewKit::tertiary(const QPalette& palette)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(tertiaryAlpha);
    return c;
}

QColor ViewKit::toneColor(const QPalette& palette, Tone tone)
{
    switch (tone) {
    case Tone::secondary:
        return secondary(palette);
    case Tone::tertiary:
        return tertiary(palette);
    case Tone::primary:
        break;
    }
    // Primary leaves the switch and returns the palette's colour with its own alpha untouched.
    return palette.color(QPalette::WindowText);
}

namespace {

// The ring drawn over another widget: a child of it on top of its other children, taking no
// input, shown while the watched widget has the focus.
class FocusRingOverlay : public QWidget {
public:
    FocusRingOverlay(QWidget* focus, QWidget* around, qreal radius)
        : QWidget(around), focus_(focus), radius_(radius)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // An explicit hide() keeps the overlay from appearing together with its parent; from here
        // on only follow() shows it.
        hide();
        // Both widgets are watched when they differ: focus moves on one, while the size to cover
        // belongs to the other.
        focus->installEventFilter(this);
        if (around != focus)
            around->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
            // Focus events count only from the focus widget, but a resize of either one refits the
            // ring. A FocusIn on a separate surrounding widget is therefore ignored.
            if (watched == focus_ || event->type() == QEvent::Resize)
                follow();
            break;
        default:
            break;
        }
        // Returning false passes the event on, so the watched widget still handles its own focus
        // and resize.
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The window's palette: a field under a style sheet of its own may hand its children
        // another one.
        FocusRing::paint(p, rect(), radius_, ThemeStore::isDarkPalette(window()->palette()));
    }

private:
    // Brings the overlay in line with the current focus state. It asks hasFocus() instead of
    // trusting the event type, so a resize without focus ends hidden, and repeated calls do no
    // harm.
    void follow()
    {
        if (!focus_->hasFocus()) {
            hide();
            return;
        }
        // The parent is the widget being ringed, and a child's geometry is in its parent's
        // coordinates, so the parent's rect() covers it exactly.
        setGeometry(parentWidget()->rect());
        // Siblings created after the overlay would otherwise lie above it and cover the ring.
        raise();
        show();
        update();
    }

    QWidget* focus_;
    qreal radius_;
};

} // namespace

void ViewKit::showFocusRing(QWidget* widget, qreal radius, QWidget* around)
{
    // No pointer is kept: the overlay belongs to the widget it covers. Each call adds another
    // overlay, so call this once per widget.
    new FocusRingOverlay(widget, around ? around : widget, radius);
}

QPushButton* ViewKit::linkButton(const QString& title, const std::optional<QFont>& font, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    // Without a font of its own the button keeps inheriting its parent's, including later changes.
    if (font)
        button->setFont(*font);
    button->setCursor(Qt::PointingHandCursor);
    // In a QDialog a push button is auto-default unless told otherwise, and Return could then
    // press the link.
    button->setAutoDefault(false);
    // Room round the title for the ring, which the overlay draws just inside the button's edges.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 3px 6px; outline: none;"
                                         " color: palette(highlight); }"
                                         "QPushButton:disabled { color: palette(mid); }"));
    // The style sheet removes the outline, so this ring is the only sign of focus.
    showFocusRing(button, 6);
    return button;
}

namespace {

// Keeps a label's colour in step with its palette's text colour at a given strength.
class ToneKeeper : public QObject {
public:
    // Being a child of the label, the keeper lives just as long as it, so label_ stays valid. The
    // tone is applied at once, before the caller installs the event filter.
    ToneKeeper(QLabel* label, ViewKit::Tone tone) : QObject(label), label_(label), tone_(tone) { apply(); }
    void setTone(ViewKit::Tone tone)
    {
        tone_ = tone;
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // setPalette() in apply() itself raises a PaletteChange on the label; without the
        // applying_ check the two would call each other again.
        if (watched == label_ && event->type() == QEvent::PaletteChange && !applying_)
            apply();
        return false;
    }

    // Rewrites the label's WindowText from its parent's palette. The label's own entry already
    // carries the last tone, so reading it back would leave a label faded when it returns to
    // primary. A label without a parent has only its own palette to read.
    void apply()
    {
        applying_ = true;
        QPalette p = label_->palette();
        p.setColor(QPalette::WindowText,
                   ViewKit::toneColor(label_->parentWidget() ? label_->parentWidget()->palette() : p, tone_));
        label_->setPalette(p);
        applying_ = false;
    }

private:
    QLabel* label_;
    ViewKit::Tone tone_;
    bool applying_ = false;
};

} // namespace

QLabel* ViewKit::label(const QString& text, const QFont& font, Tone tone, QWidget* parent)
{
    auto* l = new QLabel(parent);
    // The format is set before the text, so markup in the text is never taken for rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    setTone(l, tone);
    return l;
}

void ViewKit::setTone(QLabel* label, Tone tone)
{
    // A label that never had a tone already draws in the palette's text colour, so primary needs
    // no keeper. Once a keeper exists, primary must go through it to undo the earlier tone.
    if (tone == Tone::primary && !label->findChild<QObject*>(QStringLiteral("toneKeeper"), Qt::FindDirectChildrenOnly))
        return;
    // ToneKeeper has no Q_OBJECT, so it is looked up as a plain QObject by name and then cast. The
    // cast holds only while no other direct child of the label is named "toneKeeper".
    auto* keeper = static_cast<ToneKeeper*>(label->findChild<QObject*>(QStringLiteral("toneKeeper"), Qt::FindDirectChildrenOnly));
    if (!keeper) {
        keeper = new ToneKeeper(label, tone);
        keeper->setObjectName(QStringLiteral("toneKeeper"));
        label->installEventFilter(keeper);
        return;
    }
    keeper->setTone(tone);
}

void ViewKit::frameless(QLineEdit* field, qreal radius, QWidget* around)
{
    field->setFrame(false);
    // Not through the palette: a palette given to a field under a style sheet is kept whole, in
    // the appearance of the moment. A style sheet of its own sets only the colour it names.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // The ring follows the field's focus even when it is drawn round a larger container.
    showFocusRing(field, radius, around);
}

// Sets the three text roles together because labels, fields and buttons each read a different one.
// The colour does not follow the theme. On a label that has a ToneKeeper, the palette change makes
// the keeper put its tone back.
void ViewKit::setColor(QWidget* widget, const QColor& color)
{
    QPalette p = widget->palette();
    p.setResolveMask(0); // only the colours set here are the widget's own
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::ButtonText, color);
    widget->setPalette(p);
}

// The selectors match vertical bars only; horizontal ones keep the look they had. Arrow buttons
// are given zero height, which leaves just the handle on a clear track.
QString ViewKit::thinScrollBars()
{
    // Nothing here may give the area a background: under a style sheet the area's colours pass to
    // every widget inside it, and a slider given a transparent window draws its groove and handle
    // black. The areas are transparent through their viewports instead.
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
               "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 0.45); border-radius: 2px; min-height: 24px; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}

int ViewKit::fieldWidthFor(const QLineEdit* field, const QString& text)
{
    const QFontMetricsF metrics(field->font());
    // A negative bearing means a glyph reaches past its advance. The font's worst case on each
    // side is added, so bearings of -1 and -0.5 give 1.5, while positive ones count as 0.
    const qreal overhang = std::max<qreal>(0, -metrics.minLeftBearing()) + std::max<qreal>(0, -metrics.minRightBearing());
    const QMargins textMargins = field->textMargins();
    const QMargins contents = field->contentsMargins();
    // QLineEdit keeps 2 px beside its text on each side and draws the cursor 1 px wide after it.
    const int inner = int(std::ceil(metrics.horizontalAdvance(text) + overhang)) + 1 + 2 * 2 + textMargins.left()
                      + textMargins.right() + contents.left() + contents.right();
    // The option describes the field as its style would see it, so that sizeFromContents() adds
    // the right frame, padding and border. A frameless field passes a line width of 0.
    QStyleOptionFrame option;
    option.initFrom(field);
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    // With an advance of 40.2, an overhang of 1.5 and no margins, inner is 42 + 1 + 4 = 47 before
    // the style adds its share.
    const QSize size(inner, int(std::ceil(metrics.height())));
    return field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, size, field).width();
}

void ViewKit::fitField(QLineEdit* field, const QStringList& texts, int least)
{
    // Starting at least makes it the floor, and the result when texts is empty. With least 40 and
    // texts needing 36 and 52, the field becomes 52 wide.
    int width = least;
    for (const QString& text : texts)
        width = std::max(width, fieldWidthFor(field, text));
    // Skipped when the width is already fixed at this value, which spares the layout a needless
    // pass.
    if (field->minimumWidth() != width || field->maximumWidth() != width)
        field->setFixedWidth(width);
}

QStringList ViewKit::wrappedLines(const QString& text, const QFont& font, qreal width, int maxLines)
{
    QStringList out;
    // A single line needs no layout: the whole text is elided at the width.
    if (maxLines == 1) {
        out << QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
        return out;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's length is read, because this is what decides how
        // much text the line takes.
        line.setLineWidth(width);
        // On the last allowed line all the remaining text is elided, not just what the layout put
        // there, so an ellipsis appears only if something is cut. With maxLines 3 this happens
        // once two lines are out; with 0 it never does. simplified() folds breaks and runs of
        // spaces so the rest measures as one line.
        if (maxLines > 0 && out.size() == maxLines - 1) {
            out << QFontMetricsF(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

// ---- SymbolLabel

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QFont& font, QWidget* parent)
    : QWidget(parent), symbol_(symbol), text_(text), font_(font)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SymbolLabel::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    updateGeometry();
    update();
}

void SymbolLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void SymbolLabel::setSymbolBrush(std::optional<QBrush> brush)
{
    symbolBrush_ = std::move(brush);
    update();
}

void SymbolLabel::setSymbolTone(std::optional<ViewKit::Tone> tone)
{
    symbolTone_ = tone;
    update();
}

void SymbolLabel::setTextColor(std::optional<QColor> color)
{
    textColor_ = color;
    update();
}

void SymbolLabel::setTone(ViewKit::Tone tone)
{
    tone_ = tone;
    update();
}

void SymbolLabel::setSpacing(int spacing)
{
    spacing_ = spacing;
    updateGeometry();
}

void SymbolLabel::setMaximumLines(int lines)
{
    maxLines_ = lines;
    // One line has a fixed height. Wrapped text may need a height other than the hint, since the
    // real width can differ from the wrap width, so the layout may then adjust it.
    setSizePolicy(QSizePolicy::Preferred, lines == 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    updateGeometry();
}

void SymbolLabel::setWrapWidth(int width)
{
    // Used only for the size hint; painting wraps at the actual width. At 0 the hint treats the
    // text as a single line.
    wrapWidth_ = width;
    updateGeometry();
}

// The width left for text beside the symbol: 200 px with a 17.2 px symbol and spacing 6 gives 200
// - 18 - 6 = 176. The floor of 20 keeps a very narrow label from wrapping at zero or less. The
// font must be sized in pixels, as pixelSize() is -1 for one sized in points.
int SymbolLabel::textWidthLimit() const
{
    const qreal side = symbol_.isEmpty() ? 0 : Symbols::sideFor(font_.pixelSize());
    return std::max(20, width() - int(std::ceil(side)) - (symbol_.isEmpty() ? 0 : spacing_));
}

QStringList SymbolLabel::lines(int width) const { return ViewKit::wrappedLines(text_, font_, width, maxLines_); }

QSize SymbolLabel::sizeHint() const
{
    const QFontMetricsF fm(font_);
    const qreal side = symbol_.isEmpty() ? 0 : Symbols::sideFor(font_.pixelSize());
    const qreal gap = symbol_.isEmpty() ? 0 : spacing_;
    qreal textWidth = fm.horizontalAdvance(text_);
    if (wrapWidth_ > 0)
        textWidth = std::min<qreal>(textWidth, wrapWidth_);
    // At least one line is counted, so the height never falls to zero for want of text.
    const int nLines = wrapWidth_ > 0 ? std::max<qsizetype>(1, lines(wrapWidth_).size()) : 1;
    const qreal h = std::max(side, fm.height() * nLines);
    // Two pixels of slack so rounding never elides a line that fits.
    return QSize(int(std::ceil(side + gap + textWidth)) + 2, int(std::ceil(h)));
}

QSize SymbolLabel::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // Up to 60 px is enough as a minimum, because painting elides or wraps what does not fit.
    return QSize(std::min(hint.width(), 60), hint.height());
}

void SymbolLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor color = textColor_.value_or(ViewKit::toneColor(palette(), tone_));
    // Disabled text keeps half its alpha: a secondary tone of 0.76 is drawn at 0.38.
    if (!isEnabled())
        color.setAlphaF(color.alphaF() * 0.5f);
    const QFontMetricsF fm(font_);
    const qreal side = symbol_.isEmpty() ? 0 : Symbols::sideFor(font_.pixelSize());
    qreal x = 0;
    const QStringList shown = lines(textWidthLimit());
    const qreal textHeight = fm.height() * shown.size();
    const qreal top = (height() - textHeight) / 2;
    if (!symbol_.isEmpty()) {
        // With several lines the symbol is centred on the first one; with a single line it is
        // centred in the whole widget.
        const qreal symbolTop = shown.size() > 1 ? top + (fm.height() - side) / 2 : (height() - side) / 2;
        // A brush wins over the symbol's tone, and the tone over the text's colour.
        const QColor symbolColor = symbolTone_ ? ViewKit::toneColor(palette(), *symbolTone_) : color;
        Symbols::paint(p, symbol_, QRectF(0, symbolTop, side, side), symbolBrush_.value_or(QBrush(symbolColor)));
        x = side + spacing_;
    }
    p.setPen(color);
    p.setFont(font_);
    for (int i = 0; i < shown.size(); ++i)
        p.drawText(QRectF(x, top + i * fm.height(), width() - x, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, shown[i]);
}

// ---- GlassCard

GlassCard::GlassCard(qreal radius, QWidget* parent) : QFrame(parent), radius_(radius)
{
    // The tint and glass are read while painting, so a theme change needs only a repaint.
    // qOverload picks the update() that takes no arguments.
    connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, qOverload<>(&QWidget::update));
}

void GlassCard::setRadius(qreal radius)
{
    radius_ = radius;
    update();
}

void GlassCard::setTint(std::optional<QColor> tint)
{
    tint_ = tint;
    update();
}

void GlassCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Glass::Style style;
    style.dark = ThemeStore::isDarkPalette(palette());
    style.tint = tint_;
    // The glass is inset by one pixel, and two at the bottom: a 100 by 50 card has a body of 98 by
    // 47.
    const QRectF body = QRectF(rect()).adjusted(1, 1, -1, -2);
    Glass::paint(p, radius_ < 0 ? Glass::capsule(body) : Glass::roundedRect(body, radius_), style);
}

// ---- GlassButton

GlassButton::GlassButton(const QString& title, const QString& symbol, Kind kind, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), kind_(kind), font_(Typography::font(Typography::Style::body, QFont::DemiBold))
{
    setText(title);
    // Hover tracking makes Qt repaint when the pointer enters or leaves, which the hovered style
    // in paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by keyboard only, so a click does not bring up the ring.
    setFocusPolicy(Qt::TabFocus);
    connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, qOverload<>(&QWidget::update));
}

void GlassButton::setSymbol(const QString& symbol)
{
    symbol_ = symbol;
    updateGeometry();
    update();
}

void GlassButton::setKind(Kind kind)
{
    kind_ = kind;
    update();
}

void GlassButton::setCircle(bool circle, int side)
{
    circle_ = circle;
    side_ = side;
    // A circle has a fixed size, and sizeHint() then ignores title, symbol and padding.
    if (circle)
        setFixedSize(side, side);
    updateGeometry();
}

void GlassButton::setTint(std::optional<QColor> tint)
{
    tint_ = tint;
    update();
}

// Hides QWidget::setFont(), which is not virtual. A call through a QWidget pointer leaves font_
// unchanged, and font_ is what this button measures and paints with.
void GlassButton::setFont(const QFont& font)
{
    font_ = font;
    updateGeometry();
    update();
}

void GlassButton::setPadding(int horizontal, int vertical)
{
    padH_ = horizontal;
    padV_ = vertical;
    updateGeometry();
}

void GlassButton::setBusy(bool busy)
{
    // The timer's existence is the busy state, so a repeated call must stop here or it would start
    // a second timer.
    if (busy == isBusy())
        return;
    if (busy) {
        busyTimer_ = new QTimer(this);
        busyTimer_->setInterval(Spinner::frameMs);
        connect(busyTimer_, &QTimer::timeout, this, [this] {
            // The phase wraps at a full turn; with a step of 30, 330 goes to 0. It is not reset,
            // so the next busy spell starts where the last one ended.
            busyPhase_ = (busyPhase_ + Spinner::step) % 360;
            update();
        });
        busyTimer_->start();
    } else {
        delete busyTimer_;
        // isBusy() tests this pointer, so it must be cleared along with the delete.
        busyTimer_ = nullptr;
    }
    // A button without a symbol grows when the spinner appears and shrinks when it goes.
    updateGeometry();
    update();
}

QSize GlassButton::sizeHint() const
{
    if (circle_)
        return QSize(side_, side_);
    const QFontMetricsF fm(font_);
    const qreal side = hasMark() ? Symbols::sideFor(font_.pixelSize()) : 0;
    const qreal gap = (hasMark() && !text().isEmpty()) ? 6 : 0;
    const qreal w = side + gap + fm.horizontalAdvance(text()) + 2 * padH_;
    // The extra pixel is the one the body leaves free at the bottom. Text 17 high, a 16 px mark
    // and padding 9 give 17 + 18 + 1 = 36.
    const qreal h = std::max(side, fm.height()) + 2 * padV_ + 1;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

QSize GlassButton::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // The title may be elided down to twice the height: a hint of 114 by 36 has a minimum width of
    // 72.
    return QSize(std::min(hint.width(), hint.height() * 2), hint.height());
}

void GlassButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Glass::Style style;
    style.dark = ThemeStore::isDarkPalette(palette());
    style.hovered = underMouse() && isEnabled();
    style.pressed = isDown();
    // A prominent button takes the theme's tint and ignores its own tint_.
    if (kind_ == Kind::prominent)
        style.tint = ThemeStore::shared().theme().tint;
    else if (tint_)
        style.tint = tint_;
    // At height 36 the body runs from 0.5 to 34.5, so its centre is 17.5. That is why the title
    // and symbol below are centred on (height() - 1) / 2.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    // A disabled button fades its body; its title takes the palette's disabled text colour, which
    // stays readable on the faded body.
    if (!isEnabled())
        p.setOpacity(0.5);
    Glass::paint(p, circle_ ? QPainterPath([&] {
        QPainterPath path;
        path.addEllipse(body);
        return path;
    }())
                            : Glass::capsule(body),
                 style);
    // Opacity is restored so that the title is not faded along with the body.
    p.setOpacity(1);
    if (hasFocus() && isEnabled())
        FocusRing::paintOnFace(p, body.adjusted(-0.5, -0.5, 0.5, 0.5), -1, style.tint.has_value(), style.dark, 4);

    QColor color = palette().color(QPalette::WindowText);
    // The order matters: disabled wins over everything, and a tinted face gets white text even on
    // a destructive button, whose red is meant for plain glass.
    if (!isEnabled())
        color = palette().color(QPalette::Disabled, QPalette::WindowText);
    else if (kind_ == Kind::prominent || style.tint)
        color = Qt::white;
    else if (kind_ == Kind::destructive)
        color = ThemeStore::isDarkPalette(palette()) ? QColor(0xff, 0x6b, 0x61) : QColor(0xd7, 0x00, 0x15);
    const QFontMetricsF fm(font_);
    const qreal side = hasMark() ? Symbols::sideFor(font_.pixelSize()) : 0;
    if (circle_) {
        // The symbol takes at most 60% of the circle: 18 px in one 30 px wide.
        const qreal s = std::min<qreal>(side, width() * 0.6);
        Symbols::paint(p, symbol_, QRectF((width() - s) / 2, (height() - 1 - s) / 2, s, s), color,
                       Symbols::Weight::semibold);
        return;
    }
    const qreal gap = (hasMark() && !text().isEmpty()) ? 6 : 0;
    const qreal avail = width() - 2 * padH_ - side - gap;
    // The available width can turn negative on a narrow button, so it is held at 0.
    const QString shown = fm.elidedText(text(), Qt::ElideRight, std::max<qreal>(0, avail));
    const qreal content = side + gap + fm.horizontalAdvance(shown);
    // Centring uses the elided title's width. At the hinted width of 114, a 16 px mark, gap 6 and
    // a 60 px title make 82, so x is 16, the default padding.
    qreal x = (width() - content) / 2;
    const qreal midY = (height() - 1) / 2.0;
    if (isBusy()) {
        Spinner::paintArc(p, QRectF(x, midY - side / 2, side, side), color, busyPhase_);
        x += side + gap;
    } else if (!symbol_.isEmpty()) {
        Symbols::paint(p, symbol_, QRectF(x, midY - side / 2, side, side), color, Symbols::Weight::semibold);
        x += side + gap;
    }
    p.setPen(color);
    p.setFont(font_);
    p.drawText(QRectF(x, midY - fm.height() / 2, width() - x, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// ---- Toggle

namespace {
constexpr int trackWidth = 38;
constexpr int trackHeight = 22;
// Room around the track for the focus ring, with three pixels between them: a switch that is on
// is filled with the tint, which the ring must not touch.
constexpr int ringRoom = 5;
} // namespace

Toggle::Toggle(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, qOverload<>(&QWidget::update));
}

QSize Toggle::sizeHint() const
{
    const QFontMetrics fm(font());
    // The 14 px between title and track must exceed the 12 that paintEvent() keeps clear. A 60 px
    // title gives a width of 117, the track starts at 74 and the title gets 62, so rounding does
    // not elide it.
    return QSize(fm.horizontalAdvance(text()) + 14 + ringRoom + trackWidth, std::max(trackHeight, fm.height()) + 2 * ringRoom);
}

// The whole widget flips the switch, title and gap included.
bool Toggle::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void Toggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The title of a disabled switch takes the palette's disabled text colour; only the track fades.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.setFont(font());
    const QRectF track(width() - trackWidth - ringRoom, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    p.drawText(QRectF(0, 0, track.left() - 12, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font()).elidedText(text(), Qt::ElideRight, int(track.left() - 12)));
    // Set after the title is drawn, so the title keeps full opacity.
    if (!isEnabled())
        p.setOpacity(0.45);
    const bool dark = ThemeStore::isDarkPalette(palette());
    QColor off = dark ? QColor(255, 255, 255, 50) : QColor(0, 0, 0, 38);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? ThemeStore::shared().theme().tint : off);
    p.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    // The knob is 18 px with a 2 px margin in the track. For a track from 74 to 112, x is 76 when
    // off and 92 when on.
    const qreal knob = trackHeight - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    // A faint copy of the knob, 0.6 px lower, goes first as its shadow.
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(QRectF(x, track.top() + 2.6, knob, knob));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus() && isEnabled()) {
        p.setOpacity(1);
        // The ring's rectangle is 32 px high, within the 2 * ringRoom that sizeHint() adds to the
        // height.
        const QRectF around = track.adjusted(-ringRoom, -ringRoom, ringRoom, ringRoom);
        FocusRing::paint(p, around, around.height() / 2, dark);
    }
}

// ---- ToolbarButton

ToolbarButton::ToolbarButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setAttribute(Qt::WA_Hover);
}

void ToolbarButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    constexpr qreal radius = 6;
    if (isEnabled() && (isDown() || isChecked() || underMouse())) {
        QColor fill = palette().color(QPalette::WindowText);
        // Pressed or checked is twice as strong as hovered, and wins when both apply.
        fill.setAlphaF(isDown() || isChecked() ? 0.16f : 0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(body, radius, radius);
    }
    if (hasFocus())
        FocusRing::paint(p, rect(), radius, ThemeStore::isDarkPalette(palette()));
    // The style draws the symbol and the title alone: no panel, no frame, no shift when pressed.
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // State_Enabled is kept, so the style can still draw a disabled button's label as disabled.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On
                      | QStyle::State_Raised | QStyle::State_AutoRaise);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    // The label is inset by the frame's width although no frame is drawn.
    option.rect = style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, this)
                      .adjusted(frame, frame, -frame, -frame);
    p.drawControl(QStyle::CE_ToolButtonLabel, option);
}
