/*
 * Builds the panels that edit one EffectSettings value, together with the glass chip both panels
 * use for their choices. A user action copies the current settings, changes one field (Reset
 * replaces the whole value), stores the copy, redraws the controls through refresh() and then
 * emits fxChanged(). Values from outside come in through setFx(), which takes the same path
 * without the signal. In EffectControls, refresh() moves sliders and the switch by program, so the
 * updating_ flag and signal blockers keep those moves from being taken for user input.
 */
#include "Views/Editor/EffectControls.h"

#include "Views/Style/FlowLayout.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/Glass.h"
#include "Views/Style/Slider.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Slider positions per range: fine enough that the written value is, in effect, continuous.
constexpr int sliderSteps = 10000;

QFont headerFont() { return Typography::font(Typography::Style::subheadline, QFont::DemiBold); }

QFont valueFont()
{
    return Typography::font(Typography::Style::callout);
}

// A slider whose handle jumps to a click on its track (and can be dragged on from there), instead
// of creeping a page step toward it.
class TrackSlider : public Slider {
public:
    explicit TrackSlider(QWidget* parent) : Slider(Qt::Horizontal, parent) {}

protected:
    // A press beside the handle first moves the handle there and only then goes to the base class,
    // which works out what was hit from the new position. The order matters: with the base call
    // first, the press would count as a click on the track.
    void mousePressEvent(QMouseEvent* event) override
    {
        // With an empty range there is nowhere to jump to, so such a press goes straight to the
        // base class.
        if (event->button() == Qt::LeftButton && maximum() > minimum()) {
            QStyleOptionSlider option;
            initStyleOption(&option);
            const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
            if (!handle.contains(event->position().toPoint())) {
                const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
                // A slider position refers to the left edge of the handle, so half a handle is
                // taken off to centre it on the pointer, and the travel is the groove less one
                // handle. With a groove of 200, a handle of 20 and a click at 110, this gives 100
                // of 180, or 5556 of 10000. Clicks beyond either end give the minimum or maximum.
                const int x = int(event->position().x()) - groove.x() - handle.width() / 2;
                setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x, groove.width() - handle.width(),
                                                         option.upsideDown));
            }
        }
        // The handle now lies under the pointer, so the press takes hold of it.
        Slider::mousePressEvent(event);
    }
};

Slider* makeSlider(int low, int high, QWidget* parent)
{
    auto* slider = new TrackSlider(parent);
    slider->setRange(low, high);
    // An explicit minimum replaces the wider one the style would ask for, so a narrow panel can
    // squeeze the slider.
    slider->setMinimumWidth(10);
    return slider;
}

} // namespace

// PanelChip ----------------------------------------------------------------------------------------

PanelChip::PanelChip(const QString& title, const QString& symbol, const QFont& font, QMargins padding, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(symbol)
    , font_(font)
    , padding_(padding)
{
    setText(title);
    // Hover tracking repaints the chip when the pointer enters or leaves, which paintEvent() needs
    // because it reads underMouse().
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The tint is read from the theme at paint time, so a repaint is all a theme change needs.
    connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, qOverload<>(&QWidget::update));
}

void PanelChip::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

QSize PanelChip::sizeHint() const
{
    const QFontMetricsF metrics(font_);
    // Room for the symbol and a gap of 6. paintEvent() works out the same sum and must stay in
    // step with it. The font has to be set in pixels, since pixelSize() is -1 for one set in
    // points.
    const qreal icon = symbol_.isEmpty() ? 0 : Symbols::sideFor(font_.pixelSize()) + 6;
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()) + icon)) + padding_.left() + padding_.right(),
                 int(std::ceil(metrics.height())) + padding_.top() + padding_.bottom() + 1);
}

// Lets a layout squeeze the chip to its padding plus 16 when the title is longer than that;
// paintEvent() then shrinks the title and finally elides it.
QSize PanelChip::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    return QSize(std::min(hint.width(), padding_.left() + padding_.right() + 16), hint.height());
}

void PanelChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    Glass::Style style;
    style.dark = ThemeStore::isDarkPalette(palette());
    if (selected_)
        style.tint = ThemeStore::shared().theme().tint;
    style.hovered = underMouse() && isEnabled();
    style.pressed = isDown();
    // The half pixel puts the outline on pixel centres, and the extra pixel at the bottom is the
    // one sizeHint() adds to the height.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    Glass::paint(p, Glass::capsule(body), style);
    if (hasFocus())
        FocusRing::paintOnFace(p, body.adjusted(-0.5, -0.5, 0.5, 0.5), -1, selected_, style.dark, 4);

    QColor color = selected_ ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    if (!isEnabled())
        color.setAlphaF(0.45f);
    // Shrinks to 70 % of its size before the text would be cut.
    QFont font = font_;
    const QFontMetricsF full(font_);
    const qreal icon = symbol_.isEmpty() ? 0 : Symbols::sideFor(font_.pixelSize()) + 6;
    // The text may run into the padding, up to 4 from each side of the body, before it has to
    // shrink.
    const qreal room = body.width() - 8 - icon;
    const qreal needed = full.horizontalAdvance(text());
    // With a 13 px font, 100 needed and 80 of room, the factor is 0.8 and the size 10 px. With 50
    // of room the factor stops at 0.7, which gives 9 px, and the elision below cuts what still
    // doesn't fit.
    if (needed > room && needed > 0)
        font.setPixelSize(std::max(1, int(font_.pixelSize() * std::max(0.7, room / needed))));
    const QFontMetricsF metrics(font);
    const qreal textWidth = std::min(metrics.horizontalAdvance(text()), room);
    qreal x = body.center().x() - (textWidth + icon) / 2;
    if (!symbol_.isEmpty()) {
        // The symbol keeps the size of the unshrunk font, because its width was already taken off
        // the room above.
        const qreal side = Symbols::sideFor(font_.pixelSize());
        Symbols::paint(p, symbol_, QRectF(x, body.center().y() - side / 2, side, side), color);
        x += side + 6;
    }
    p.setFont(font);
    p.setPen(color);
    // The spare pixel in the rectangle and in the elision width keeps rounding from cutting a
    // title that just fits.
    p.drawText(QRectF(x, body.top(), textWidth + 1, body.height()), Qt::AlignVCenter | Qt::AlignLeft,
               metrics.elidedText(text(), Qt::ElideRight, room + 1));
}

// EffectControls -----------------------------------------------------------------------------------

const QList<double>& EffectControls::speedPresets()
{
    static const QList<double> presets{0.5, 0.75, 1.0, 1.5, 2.0};
    return presets;
}

QString EffectControls::speedText(double speed)
{
    // Two significant digits make the label coarser than the stored speed: 1.41 shows as 1.4.
    return QString::asprintf("%.2g", speed) + QChar(0x00D7);
}

// The tolerance absorbs floating-point error. A slider position of 0.585 gives 2^0.585, rounded to
// 1.5, and so lights the 1.5 chip, while 1.51 lights none.
std::optional<double> EffectControls::selectedPreset(double speed)
{
    for (double preset : speedPresets())
        if (std::abs(speed - preset) < 0.001)
            return preset;
    return std::nullopt;
}

double EffectControls::speedAt(double position)
{
    // On a scale of powers of two, halving and doubling lie equally far from normal speed.
    // Position 0.5 gives 1.4142, stored as 1.41.
    return std::round(std::pow(2.0, position) * 100.0) / 100.0;
}

double EffectControls::positionOf(double speed)
{
    // The logarithm has no value for zero or less, so such speeds go to the low end. A speed of 8
    // would lie at 3 and is held at 2.
    return speed > 0 ? std::clamp(std::log2(speed), -2.0, 2.0) : -2.0;
}

QString EffectControls::volumeText(double db) { return QString::asprintf("%+.0f dB", db); }
QString EffectControls::pitchText(double semitones) { return QString::asprintf("%+.0f semitones", semitones); }
QString EffectControls::fadeText(double seconds) { return QString::asprintf("%.2f s", seconds); }
QString EffectControls::amountText(double amount)
{
    // Cuts instead of rounding, so 0.456 shows as 45% and 100% appears only once the amount
    // reaches 1.
    return QString::number(qint64(std::trunc(amount * 100))) + QLatin1Char('%');
}

EffectControls::EffectControls(const EffectSettings& fx, double maxFade, bool wide, QWidget* parent)
    : QWidget(parent)
    , fx_(fx)
    , maxFade_(std::max(0.0, maxFade))
    , wide_(wide)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // Speed.
    auto* speed = new QVBoxLayout;
    speed->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(ViewKit::label(QStringLiteral("Speed"), headerFont()));
    header->addStretch(1);
    speedValue_ = ViewKit::label(QString(), valueFont(), ViewKit::Tone::secondary);
    header->addWidget(speedValue_);
    speed->addLayout(header);
    auto* presetRow = new QHBoxLayout;
    presetRow->setSpacing(6);
    for (double preset : speedPresets()) {
        auto* chip = new PanelChip(speedText(preset), QString(), Typography::system(12, QFont::DemiBold),
                                   QMargins(6, 7, 6, 7), this);
        // An ignored width hint and equal stretch give the chips the same width, whatever the
        // length of their titles.
        chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        connect(chip, &QAbstractButton::clicked, this, [this, preset] {
            // Starting from a copy of fx_ keeps the other effects as they are; each handler below
            // that changes a single field does the same.
            EffectSettings next = fx_;
            next.speed = preset;
            write(next);
        });
        presetRow->addWidget(chip, 1);
        presets_.append(chip);
    }
    speed->addLayout(presetRow);
    // Positions are thousandths of log2(speed), so 0 is normal speed and the ends are a quarter
    // and four times.
    auto* speedSlider = makeSlider(-2000, 2000, this);
    speedSlider->setKeyStep([this](int steps) {
        EffectSettings next = fx_;
        // Steps from the stored speed and not from the slider's position, which is only a rounded
        // image of it. If the step changes nothing, no signal is sent.
        next.speed = Slider::steppedSpeed(fx_.speed, steps, speedText);
        if (next != fx_)
            write(next);
    });
    speedSlider_ = speedSlider;
    connect(speedSlider_, &QSlider::valueChanged, this, [this](int position) {
        if (updating_)
            return;
        EffectSettings next = fx_;
        // The rounded speed comes back through refresh() and may nudge the handle: position 500 is
        // stored as 1.41, which puts the slider at 496.
        next.speed = speedAt(position / 1000.0);
        write(next);
    });
    speed->addWidget(speedSlider_);
    column->addLayout(speed);

    // The six rows.
    auto field = [](double EffectSettings::*member) {
        return [member](EffectSettings& settings) -> double& { return settings.*member; };
    };
    // The upper end is a function because the fades' limit can change later: fade reads maxFade_
    // at each call, while fixed returns the same number.
    auto fixed = [](double value) { return [value] { return value; }; };
    auto fade = [this] { return maxFade_; };
    // The last number sets the key step as a fraction of the unit: 1 moves by a whole decibel or
    // semitone, 10 by a tenth of a second, 100 by one percent. The widgets of each row are filled
    // in by the loop below.
    rows_ = {
        {QStringLiteral("Volume"), field(&EffectSettings::gainDb), -24, fixed(12), volumeText, 1},
        {QStringLiteral("Pitch"), field(&EffectSettings::pitch), -12, fixed(12), pitchText, 1},
        {QStringLiteral("Fade in"), field(&EffectSettings::fadeIn), 0, fade, fadeText, 10},
        {QStringLiteral("Fade out"), field(&EffectSettings::fadeOut), 0, fade, fadeText, 10},
        {QStringLiteral("Echo"), field(&EffectSettings::echo), 0, fixed(1), amountText, 100},
        {QStringLiteral("Reverb"), field(&EffectSettings::reverb), 0, fixed(1), amountText, 100},
    };
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(18);
    grid_->setVerticalSpacing(12);
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        row.box = new QWidget(this);
        auto* stack = new QVBoxLayout(row.box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->addWidget(ViewKit::label(row.label, headerFont()));
        top->addStretch(1);
        row.value = ViewKit::label(QString(), valueFont(), ViewKit::Tone::secondary);
        top->addWidget(row.value);
        stack->addLayout(top);
        auto* slider = makeSlider(0, sliderSteps, row.box);
        // The handlers capture the index and look the row up when called, so they hold no
        // reference into the list's storage.
        slider->setKeyStep([this, i](int steps) {
            const Row& r = rows_[i];
            EffectSettings next = fx_;
            double& value = r.field(next);
            value = Slider::stepped(value, steps, r.perUnit, r.low, std::max(r.low, r.high()), r.text);
            if (next != fx_)
                write(next);
        });
        row.slider = slider;
        stack->addWidget(row.slider);
        connect(row.slider, &QSlider::valueChanged, this, [this, i](int position) {
            if (updating_)
                return;
            const Row& r = rows_[i];
            const double high = std::max(r.low, r.high());
            EffectSettings next = fx_;
            // Maps the slider's steps linearly onto the row's range. For Volume, position 5000 of
            // 10000 gives -24 + 36 * 0.5, or -6 dB.
            r.field(next) = r.low + (high - r.low) * double(position) / sliderSteps;
            write(next);
        });
    }
    placeRows();
    column->addLayout(grid_);

    // Reverse and Reset.
    auto* bottom = new QHBoxLayout;
    reverse_ = new Toggle(QStringLiteral("Reverse"), this);
    // toggled also fires when the program changes the state, hence the check of updating_.
    connect(reverse_, &QAbstractButton::toggled, this, [this](bool on) {
        if (updating_)
            return;
        EffectSettings next = fx_;
        next.reverse = on;
        write(next);
    });
    bottom->addWidget(reverse_);
    bottom->addStretch(1);
    reset_ = new GlassButton(QStringLiteral("Reset"), QString(), GlassButton::Kind::plain, this);
    // Replaces the whole value, so fields without a control here, such as the voice, return to
    // their defaults too.
    connect(reset_, &QAbstractButton::clicked, this, [this] { write(EffectSettings()); });
    bottom->addWidget(reset_);
    column->addLayout(bottom);

    // Has to come last, because refresh() uses every control created above.
    refresh();
}

// The visible label is the key, so changing a row's text also changes what callers must pass. An
// unknown label gives null.
QSlider* EffectControls::slider(const QString& label) const
{
    for (const Row& row : rows_)
        if (row.label == label)
            return row.slider;
    return nullptr;
}

QLabel* EffectControls::valueLabel(const QString& label) const
{
    for (const Row& row : rows_)
        if (row.label == label)
            return row.value;
    return nullptr;
}

// Takes the boxes out of the grid and puts them back in list order. With three columns, Fade out
// at index 3 lands in row 1, column 0. On the first call no box is in the grid yet and the removal
// does nothing.
void EffectControls::placeRows()
{
    for (const Row& row : rows_)
        grid_->removeWidget(row.box);
    const int columns = wide_ ? 3 : 1;
    for (qsizetype i = 0; i < rows_.size(); ++i)
        grid_->addWidget(rows_[i].box, int(i) / columns, int(i) % columns);
    // Also clears the stretch of unused columns, which would otherwise go on taking width after a
    // change from three columns to one.
    for (int c = 0; c < 3; ++c)
        grid_->setColumnStretch(c, c < columns ? 1 : 0);
}

void EffectControls::setWide(bool wide)
{
    if (wide_ == wide)
        return;
    wide_ = wide;
    placeRows();
}

void EffectControls::setFx(const EffectSettings& fx)
{
    // A listener that hands the value from fxChanged() straight back ends here, without another
    // refresh.
    if (fx_ == fx)
        return;
    fx_ = fx;
    refresh();
}

// Only the range changes: refresh() moves the fade handles and enables or disables their sliders,
// while the fades in fx_ stay as they are.
void EffectControls::setMaxFade(double seconds)
{
    const double next = std::max(0.0, seconds);
    if (maxFade_ == next)
        return;
    maxFade_ = next;
    refresh();
}

// Stores and shows the value before sending it, so a listener that reads fx() or the controls
// already finds the new state.
void EffectControls::write(const EffectSettings& fx)
{
    fx_ = fx;
    refresh();
    emit fxChanged(fx_);
}

void EffectControls::refresh()
{
    // Moving the controls to show a value must never write it back (a shorter fade range would
    // otherwise clamp the fade and change the effects).
    updating_ = true;
    speedValue_->setText(speedText(fx_.speed));
    const auto preset = selectedPreset(fx_.speed);
    for (qsizetype i = 0; i < presets_.size(); ++i)
        presets_[i]->setSelected(preset && *preset == speedPresets()[i]);
    {
        const QSignalBlocker block(speedSlider_);
        speedSlider_->setValue(int(std::lround(positionOf(fx_.speed) * 1000)));
    }
    for (Row& row : rows_) {
        // The accessor needs settings it may modify, so the value is read through a copy.
        EffectSettings copy = fx_;
        const double value = row.field(copy);
        const double high = std::max(row.low, row.high());
        // The text shows the stored value even when the slider can't: a fade of 3 s under a limit
        // of 2 s reads 3.00 s with the handle at the end.
        row.value->setText(row.text(value));
        const QSignalBlocker block(row.slider);
        // An empty range, such as the fades have when the limit is 0, disables the slider; the
        // share below then avoids a division by zero.
        row.slider->setEnabled(high > row.low);
        const double share = high > row.low ? (value - row.low) / (high - row.low) : 0.0;
        row.slider->setValue(int(std::lround(std::clamp(share, 0.0, 1.0) * sliderSteps)));
    }
    {
        const QSignalBlocker block(reverse_);
        reverse_->setChecked(fx_.reverse);
        reverse_->update();
    }
    reset_->setEnabled(!fx_.isNeutral());
    updating_ = false;
}

// VoicePicker --------------------------------------------------------------------------------------

const QList<VoicePicker::Voice>& VoicePicker::voices()
{
    // The order counts: chips_ is filled in this order, and chip() and refresh() match the two
    // lists by index.
    static const QList<Voice> table{
        {VoiceStyle::natural, "Natural", "person.wave.2", "The voice as it was recorded."},
        {VoiceStyle::man, "Man", "person.fill", "Lower. Turns a woman's voice into a man's."},
        {VoiceStyle::woman, "Woman", "person.fill", "Higher. Turns a man's voice into a woman's."},
        {VoiceStyle::child, "Child", "figure.and.child.holdinghands", "Much higher, like a kid."},
        {VoiceStyle::giant, "Giant", "arrow.down.circle", "Very low and heavy."},
        {VoiceStyle::robot, "Robot", "cpu", "Metallic and buzzing."},
        {VoiceStyle::alien, "Alien", "sparkle", "Strange and warbly."},
        {VoiceStyle::telephone, "Telephone", "phone.fill", "Thin, like a phone call."},
        {VoiceStyle::megaphone, "Megaphone", "megaphone.fill", "Loud and harsh, like a loudspeaker."},
    };
    return table;
}

QString VoicePicker::note()
{
    return QStringLiteral("Works on any sound. Press play to hear it before you save.");
}

VoicePicker::VoicePicker(const EffectSettings& fx, QWidget* parent)
    : QWidget(parent)
    , fx_(fx)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* flow = new FlowLayout(8);
    for (const Voice& voice : voices()) {
        auto* chip = new PanelChip(QString::fromUtf8(voice.title), QString::fromUtf8(voice.symbol),
                                   Typography::font(Typography::Style::callout, QFont::Medium), QMargins(14, 8, 14, 8),
                                   this);
        const VoiceStyle style = voice.voice;
        // Stores, shows and sends the choice in the same order as EffectControls::write(). A click
        // on the chosen voice sends the value again.
        connect(chip, &QAbstractButton::clicked, this, [this, style] {
            EffectSettings next = fx_;
            next.voice = style;
            fx_ = next;
            refresh();
            emit fxChanged(fx_);
        });
        flow->addWidget(chip);
        chips_.append(chip);
    }
    column->addLayout(flow);
    hint_ = ViewKit::label(QString(), Typography::font(Typography::Style::callout), ViewKit::Tone::secondary);
    hint_->setWordWrap(true);
    column->addWidget(hint_);
    column->addWidget(ViewKit::label(note(), Typography::font(Typography::Style::caption), ViewKit::Tone::tertiary));
    refresh();
}

// Finds the chip by the voice's place in the table; a voice that isn't listed gives null.
PanelChip* VoicePicker::chip(VoiceStyle voice) const
{
    for (qsizetype i = 0; i < voices().size(); ++i)
        if (voices()[i].voice == voice)
            return chips_.value(i);
    return nullptr;
}

void VoicePicker::setFx(const EffectSettings& fx)
{
    if (fx_ == fx)
        return;
    fx_ = fx;
    refresh();
}

void VoicePicker::refresh()
{
    // Stays empty if no listed voice matches, which also clears the hint of the earlier choice.
    QString hint;
    for (qsizetype i = 0; i < voices().size(); ++i) {
        const bool selected = voices()[i].voice == fx_.voice;
        chips_[i]->setSelected(selected);
        if (selected)
            hint = QString::fromUtf8(voices()[i].hint);
    }
    hint_->setText(hint);
}
