#pragma once

#include <QColor>
#include <QSlider>

#include <functional>

// The program's horizontal slider: a rounded groove that stands at 3:1 or more against the card
// or panel behind it in either appearance, its filled part in the theme's tint, and a round knob
// with a rim, in place of the platform style's low-contrast groove and handle. Where a click lands
// (the handle, the groove) stays the platform style's. Colours are taken when it paints, so a
// change of theme or appearance repaints it.
class Slider : public QSlider {
    Q_OBJECT
public:
    explicit Slider(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The colours of a slider on a palette (light or dark after its text colour).
    struct Look {
        QColor groove; // the empty part: the text colour at a strength that keeps 3:1
        QColor filled; // the part up to the knob: the tint, dark or light enough for 3:1
        QColor knob;
        QColor rim;
        QColor focus; // the rim while the slider has the keyboard focus
    };
    static Look look(const QPalette& palette, bool enabled);

    // Moves the value a slider shows by whole steps of what it shows (one semitone, one per cent):
    // the arrow keys (Up and Down as Right and Left) call it with one step, Page Up and Page Down
    // with ten; Home and End still go to the ends of the range. Without it the keys move the
    // slider's own single and page steps.
    using KeyStep = std::function<void(int steps)>;
    void setKeyStep(KeyStep step) { keyStep_ = std::move(step); }

    // The value `steps` marks of 1/perUnit away from value (negative steps: down), within low … high.
    // From a value between two marks a step goes to the next mark in its direction; with the text
    // the value is shown in, a step that would leave that text as it is (a rounded 0.3 shown as
    // "+0", then stepped down to 0) goes one mark further, so every step shows. Where the text
    // truncates (whole per cents), a mark is never written as a hair below itself.
    using Shown = std::function<QString(double)>;
    static double stepped(double value, int steps, int perUnit, double low, double high, const Shown& shown = {});
    // The same for a speed shown as "%.2g×" (0.25× … 4×): marks 0.05× apart below 1×, 0.1× from there.
    static double steppedSpeed(double speed, int steps, const Shown& shown = {});

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The side of the knob's disc, from the style's handle.
    int knobSide() const;
    KeyStep keyStep_;
};
