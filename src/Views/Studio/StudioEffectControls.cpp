/*
 * Builds the controls for one set of sound effects and keeps them in step with it. The settings
 * live elsewhere: each edit fetches them through read_, changes what it has to and hands the whole
 * set to write_. In the other direction refresh() moves the controls to the current settings, with
 * syncing_ set so that this is not taken for an edit. Apart from the constructor nothing here
 * calls refresh(), so the owner calls it when the settings or the longest fade change. Sliders run
 * over whole steps, which toSteps and fromSteps map to each effect's range.
 */
#include "Views/Studio/StudioEffectControls.h"

#include "Views/Studio/StudioLook.h"
#include "Views/Style/Slider.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// All sliders share this resolution, whatever their range. For the volume's 36 dB one step is
// 0.036 dB.
constexpr int steps = 1000;
const double speedPresets[] = {0.5, 0.75, 1, 1.5, 2};

QLabel* headerTitle(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::system(11, QFont::DemiBold));
    FCP::followColour(label, FCP::text);
    return label;
}

QLabel* headerValue()
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    QFont mono = Typography::system(11);
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    label->setFont(mono);
    FCP::followColour(label, FCP::dim);
    return label;
}

QHBoxLayout* row(QLabel* title, QLabel* value)
{
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(title);
    line->addStretch(1);
    line->addWidget(value);
    return line;
}

// Values outside the range end up at its nearer end. Example: 0 dB between -24 and 12 is 24/36 of
// the way, step 667.
int toSteps(double value, double low, double high)
{
    // An empty range, such as a fade when no fade fits, would divide by zero below. Written this
    // way the test also catches NaN limits.
    if (!(high > low))
        return 0;
    return int(std::lround(std::clamp((value - low) / (high - low), 0.0, 1.0) * steps));
}

// The way back is not exact: step 667 of the volume gives 0.012 dB, not the 0 dB it came from.
double fromSteps(int position, double low, double high)
{
    return low + (high - low) * double(position) / steps;
}

QString volumeText(double db) { return QString::asprintf("%+.0f dB", db); }
QString pitchText(double semitones) { return QString::asprintf("%+.0f semitones", semitones); }
QString fadeText(double seconds) { return QString::asprintf("%.2f s", seconds); }

} // namespace

// Two significant digits without trailing zeros: 0.75 and 1 stay as they are, 1.26 shows as 1.3.
QString StudioEffectControls::speedText(double speed)
{
    return QString::asprintf("%.2g", speed) + QStringLiteral("\u00D7");
}

QString StudioEffectControls::percentText(double amount)
{
    // The cast cuts off and does not round, so 0.999 reads 99%.
    return QString::number(static_cast<long long>(amount * 100)) + QLatin1Char('%');
}

QString StudioEffectControls::voiceTitle(VoiceStyle voice)
{
    switch (voice) {
    case VoiceStyle::natural: return QStringLiteral("Natural");
    case VoiceStyle::man: return QStringLiteral("Man");
    case VoiceStyle::woman: return QStringLiteral("Woman");
    case VoiceStyle::child: return QStringLiteral("Child");
    case VoiceStyle::giant: return QStringLiteral("Giant");
    case VoiceStyle::robot: return QStringLiteral("Robot");
    case VoiceStyle::alien: return QStringLiteral("Alien");
    case VoiceStyle::telephone: return QStringLiteral("Telephone");
    case VoiceStyle::megaphone: return QStringLiteral("Megaphone");
    }
    // Reached only by a value that is none of the styles above.
    return {};
}

// The slider position is a power of two, so halving and doubling lie equally far from the middle.
// Positions -2, 0 and 2 give 0.25, 1 and 4, and 0.5 gives 1.41 after rounding to hundredths.
double StudioEffectControls::speedAt(double position)
{
    return std::round(std::pow(2.0, position) * 100.0) / 100.0;
}

// read must work from the start, as the refresh at the end already calls it.
StudioEffectControls::StudioEffectControls(Read read, Write write, double maxFade, QWidget* parent)
    : QWidget(parent)
    , read_(std::move(read))
    , write_(std::move(write))
    , maxFade_(maxFade)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // Voice.
    auto* voiceBlock = new QVBoxLayout;
    voiceBlock->setSpacing(6);
    QLabel* voiceValue = headerValue();
    voiceBlock->addLayout(row(headerTitle(QStringLiteral("Voice")), voiceValue));
    // The title is the key by which refresh, slider and valueText find a block, so it must be the
    // same text there. Voice has no slider, hence the null.
    blocks_.append({QStringLiteral("Voice"), voiceValue, nullptr});
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    // refresh() repeats this order to light the chosen button, so both arrays must change
    // together.
    const VoiceStyle order[] = {VoiceStyle::natural, VoiceStyle::man,   VoiceStyle::woman,
                                VoiceStyle::child,   VoiceStyle::giant, VoiceStyle::robot,
                                VoiceStyle::alien,   VoiceStyle::telephone, VoiceStyle::megaphone};
    for (int i = 0; i < 9; ++i) {
        const VoiceStyle voice = order[i];
        auto* button = new FCPButton({}, voiceTitle(voice), {false, false, true, true});
        button->setStretch(true);
        button->setMinimumScale(0.7);
        button->setLabelSize(11);
        connect(button, &QAbstractButton::clicked, this, [this, voice] { change([voice](EffectSettings& fx) { fx.voice = voice; }); });
        grid->addWidget(button, i / 3, i % 3);
        voices_.append(button);
    }
    voiceBlock->addLayout(grid);
    auto* hint = new QLabel(QStringLiteral("Change who is talking: turn a woman's voice into a man's, or anyone's into a robot."));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setFont(Typography::system(10));
    FCP::followColour(hint, FCP::dim);
    voiceBlock->addWidget(hint);
    layout->addLayout(voiceBlock);

    // Speed.
    auto* speedBlock = new QVBoxLayout;
    speedBlock->setSpacing(6);
    QLabel* speedValue = headerValue();
    speedBlock->addLayout(row(headerTitle(QStringLiteral("Speed")), speedValue));
    auto* presets = new QHBoxLayout;
    presets->setSpacing(4);
    for (double preset : speedPresets) {
        auto* button = new FCPButton({}, speedText(preset), {false, false, true, true});
        button->setStretch(true);
        button->setMinimumScale(0.8);
        button->setLabelSize(11);
        connect(button, &QAbstractButton::clicked, this, [this, preset] { change([preset](EffectSettings& fx) { fx.speed = preset; }); });
        presets->addWidget(button);
        // Appended in the order of speedPresets, by which refresh() pairs each button with its
        // speed.
        speeds_.append(button);
    }
    speedBlock->addLayout(presets);
    auto* speedSlider = new Slider(Qt::Horizontal);
    speedSlider->setRange(0, steps);
    // Keys work on the speed itself and not on the slider position, so the rounding to slider
    // steps plays no part.
    speedSlider->setKeyStep([this](int n) {
        step([n](EffectSettings& fx) { fx.speed = Slider::steppedSpeed(fx.speed, n, speedText); });
    });
    connect(speedSlider, &QSlider::valueChanged, this, [this](int v) {
        if (syncing_)
            return;
        // Step 500 is position 0 and normal speed, step 750 is position 1 and double speed.
        const double speed = speedAt(fromSteps(v, -2, 2));
        change([speed](EffectSettings& fx) { fx.speed = speed; });
    });
    speedBlock->addWidget(speedSlider);
    blocks_.append({QStringLiteral("Speed"), speedValue, speedSlider});
    layout->addLayout(speedBlock);

    addSlider(layout, QStringLiteral("Volume"), -24, 12, &EffectSettings::gainDb, 1, volumeText);
    addSlider(layout, QStringLiteral("Pitch"), -12, 12, &EffectSettings::pitch, 1, pitchText);
    // The 0 as upper end is not used for the fades; addSlider takes maxFade_ in its place, which
    // can change later.
    addSlider(layout, QStringLiteral("Fade in"), 0, 0, &EffectSettings::fadeIn, 10, fadeText);
    addSlider(layout, QStringLiteral("Fade out"), 0, 0, &EffectSettings::fadeOut, 10, fadeText);
    addSlider(layout, QStringLiteral("Echo"), 0, 1, &EffectSettings::echo, 100, percentText);
    addSlider(layout, QStringLiteral("Reverb"), 0, 1, &EffectSettings::reverb, 100, percentText);

    auto* bottom = new QHBoxLayout;
    reverse_ = new Toggle(QStringLiteral("Reverse"));
    reverse_->setFont(Typography::system(11));
    // setChecked in refresh() fires this signal too, and the guard keeps it from writing.
    connect(reverse_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!syncing_)
            change([on](EffectSettings& fx) { fx.reverse = on; });
    });
    bottom->addWidget(reverse_);
    bottom->addStretch(1);
    reset_ = new FCPButton({}, QStringLiteral("Reset"), {false, false, true, false});
    // Default settings replace everything at once, voice and reverse included, so there is nothing
    // to read first.
    connect(reset_, &QAbstractButton::clicked, this, [this] { write_(EffectSettings()); });
    bottom->addWidget(reset_);
    layout->addLayout(bottom);

    // Has to come last, since refresh() uses all the controls, also reverse_ and reset_.
    refresh(maxFade);
}

// Adds one titled slider for the given field of the settings. Its range also stands in refresh(),
// and the two must agree, or the knob jumps when the controls are refreshed.
QSlider* StudioEffectControls::addSlider(QVBoxLayout* layout, const QString& title, double low, double high,
                                          double EffectSettings::*field, int perUnit, std::function<QString(double)> text)
{
    auto* block = new QVBoxLayout;
    block->setSpacing(3);
    QLabel* value = headerValue();
    block->addLayout(row(headerTitle(title), value));
    auto* slider = new Slider(Qt::Horizontal);
    slider->setRange(0, steps);
    // Titles that begin with this word get their upper end from maxFade_, read at each move and
    // not fixed here. With a longest fade of 4 s, step 250 is 1 s.
    const bool fade = title.startsWith(QStringLiteral("Fade"));
    connect(slider, &QSlider::valueChanged, this, [this, low, high, fade, field](int v) {
        if (syncing_)
            return;
        const double top = fade ? maxFade_ : high;
        const double x = fromSteps(v, low, top);
        // Capturing by reference works because change() runs the edit before it returns.
        change([&](EffectSettings& fx) { fx.*field = x; });
    });
    slider->setKeyStep([this, low, high, fade, field, perUnit, text](int n) {
        const double top = fade ? maxFade_ : high;
        step([&](EffectSettings& fx) { fx.*field = Slider::stepped(fx.*field, n, perUnit, low, std::max(low, top), text); });
    });
    block->addWidget(slider);
    layout->addLayout(block);
    blocks_.append({title, value, slider});
    return slider;
}

// The settings are read anew for each edit, so the fields it leaves alone keep their latest
// values.
void StudioEffectControls::change(const std::function<void(EffectSettings&)>& edit)
{
    EffectSettings fx = read_();
    edit(fx);
    write_(fx);
}

void StudioEffectControls::step(const std::function<void(EffectSettings&)>& edit)
{
    const EffectSettings before = read_();
    EffectSettings fx = before;
    edit(fx);
    // A key press that leaves the settings as they were writes nothing, unlike change(), which
    // always writes.
    if (fx != before)
        write_(fx);
}

// Gives null for an unknown title and also for Voice, which has no slider.
QSlider* StudioEffectControls::slider(const QString& title) const
{
    for (const Block& b : blocks_)
        if (b.title == title)
            return b.slider;
    return nullptr;
}

QString StudioEffectControls::valueText(const QString& title) const
{
    for (const Block& b : blocks_)
        if (b.title == title)
            return b.value->text();
    return {};
}

void StudioEffectControls::refresh(double maxFade)
{
    // A negative length counts as 0, which puts both fade sliders at their start.
    maxFade_ = std::max(maxFade, 0.0);
    const EffectSettings fx = read_();
    // setValue and setChecked emit their signals at once. Without this flag the rounded slider
    // values would be written back, turning 0 dB into 0.012 dB.
    syncing_ = true;
    for (Block& b : blocks_) {
        QString text;
        if (b.title == QLatin1String("Voice")) {
            text = voiceTitle(fx.voice);
        } else if (b.title == QLatin1String("Speed")) {
            text = speedText(fx.speed);
            // The inverse of speedAt: 1.5 has the logarithm 0.585 and lands on step 646. The lower
            // bound keeps the logarithm finite for a speed of 0, which then sits at the left end.
            b.slider->setValue(toSteps(std::log2(std::max(fx.speed, 1e-9)), -2, 2));
        } else if (b.title == QLatin1String("Volume")) {
            text = volumeText(fx.gainDb);
            b.slider->setValue(toSteps(fx.gainDb, -24, 12));
        } else if (b.title == QLatin1String("Pitch")) {
            text = pitchText(fx.pitch);
            b.slider->setValue(toSteps(fx.pitch, -12, 12));
        } else if (b.title == QLatin1String("Fade in")) {
            text = fadeText(fx.fadeIn);
            // A fade longer than the limit puts the knob at the right end, while the text still
            // gives its real length.
            b.slider->setValue(toSteps(fx.fadeIn, 0, maxFade_));
        } else if (b.title == QLatin1String("Fade out")) {
            text = fadeText(fx.fadeOut);
            b.slider->setValue(toSteps(fx.fadeOut, 0, maxFade_));
        } else if (b.title == QLatin1String("Echo")) {
            text = percentText(fx.echo);
            b.slider->setValue(toSteps(fx.echo, 0, 1));
        } else if (b.title == QLatin1String("Reverb")) {
            text = percentText(fx.reverb);
            b.slider->setValue(toSteps(fx.reverb, 0, 1));
        }
        b.value->setText(text);
    }
    const VoiceStyle order[] = {VoiceStyle::natural, VoiceStyle::man,   VoiceStyle::woman,
                                VoiceStyle::child,   VoiceStyle::giant, VoiceStyle::robot,
                                VoiceStyle::alien,   VoiceStyle::telephone, VoiceStyle::megaphone};
    for (int i = 0; i < voices_.size(); ++i)
        voices_[i]->setOn(fx.voice == order[i]);
    // Compared with a tolerance far below the hundredths that speedAt rounds to, so 1.5 lights its
    // button and 1.49 does not.
    for (int i = 0; i < speeds_.size(); ++i)
        speeds_[i]->setOn(std::abs(fx.speed - speedPresets[i]) < 0.001);
    reverse_->setChecked(fx.reverse);
    reset_->setEnabled(!fx.isNeutral());
    // Cleared only after the last control is set. A return before this line would leave the
    // sliders and the toggle without effect.
    syncing_ = false;
}
