#pragma once

#include "Audio/EffectSettings.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QSlider;
class Toggle;
class GlassButton;

// A capsule of glass with an optional symbol and a title; selected, it is tinted with the theme
// and shows white text. The speed presets and the voice chips are made of it.
class PanelChip : public QAbstractButton {
    Q_OBJECT
public:
    PanelChip(const QString& title, const QString& symbol, const QFont& font, QMargins padding,
              QWidget* parent = nullptr);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QFont font_;
    QMargins padding_;
    bool selected_ = false;
};

// The "Sound" panel: speed presets and a logarithmic speed slider, six slider rows (volume, pitch,
// fades, echo, reverb), Reverse and Reset. It keeps no state of its own: setFx() shows a value and
// every change the user makes is sent with fxChanged() at once.
class EffectControls : public QWidget {
    Q_OBJECT
public:
    static const QList<double>& speedPresets();
    // "%.2g×": 1×, 0.75×, 1.3×.
    static QString speedText(double speed);
    // The preset shown as chosen for a speed (within 0.001), if any.
    static std::optional<double> selectedPreset(double speed);
    // The speed slider: its position is log2(speed) over -2 … 2; a position gives 2^x rounded to
    // the hundredth.
    static double speedAt(double position);
    static double positionOf(double speed);
    static QString volumeText(double db);       // "%+.0f dB"
    static QString pitchText(double semitones); // "%+.0f semitones"
    static QString fadeText(double seconds);    // "%.2f s"
    static QString amountText(double amount);   // whole percent, truncated

    EffectControls(const EffectSettings& fx, double maxFade, bool wide, QWidget* parent = nullptr);

    const EffectSettings& fx() const { return fx_; }
    // Shows a value; sends nothing.
    void setFx(const EffectSettings& fx);
    double maxFade() const { return maxFade_; }
    // A shorter range never writes a clamped fade back.
    void setMaxFade(double seconds);
    bool isWide() const { return wide_; }
    void setWide(bool wide);

    // The controls, for tests.
    PanelChip* presetButton(int index) const { return presets_.value(index); }
    QSlider* speedSlider() const { return speedSlider_; }
    QSlider* slider(const QString& label) const;
    QLabel* valueLabel(const QString& label) const;
    QLabel* speedLabel() const { return speedValue_; }
    Toggle* reverseSwitch() const { return reverse_; }
    GlassButton* resetButton() const { return reset_; }

signals:
    void fxChanged(const EffectSettings& fx);

private:
    struct Row {
        QString label;
        std::function<double&(EffectSettings&)> field;
        double low;
        std::function<double()> high;
        std::function<QString(double)> text;
        int perUnit = 1; // the marks the keys move it by: 1/perUnit apart, as its text shows them
        QWidget* box = nullptr;
        QLabel* value = nullptr;
        QSlider* slider = nullptr;
    };
    void write(const EffectSettings& fx);
    void refresh();
    void placeRows();

    EffectSettings fx_;
    double maxFade_;
    bool wide_;
    bool updating_ = false;
    QList<PanelChip*> presets_;
    QLabel* speedValue_ = nullptr;
    QSlider* speedSlider_ = nullptr;
    QList<Row> rows_;
    QGridLayout* grid_ = nullptr;
    Toggle* reverse_ = nullptr;
    GlassButton* reset_ = nullptr;
};

// The "Voice" panel: the nine voice characters as chips, the chosen one's hint and a note.
class VoicePicker : public QWidget {
    Q_OBJECT
public:
    struct Voice {
        VoiceStyle voice;
        const char* title;
        const char* symbol;
        const char* hint;
    };
    // The nine voices in their order.
    static const QList<Voice>& voices();
    static QString note();

    explicit VoicePicker(const EffectSettings& fx, QWidget* parent = nullptr);

    const EffectSettings& fx() const { return fx_; }
    void setFx(const EffectSettings& fx);

    PanelChip* chip(VoiceStyle voice) const;
    QLabel* hintLabel() const { return hint_; }

signals:
    void fxChanged(const EffectSettings& fx);

private:
    void refresh();

    EffectSettings fx_;
    QList<PanelChip*> chips_;
    QLabel* hint_ = nullptr;
};
