#pragma once

#include <QColor>
#include <QSlider>

#include <functional>

// The program's horizontal slider: a rounded groove that stands at 3:1 or more against the card
// or panel behind it in either appearance, its filled part in the theme's tint, and a round knob
// with a rim, in place of the platform style's low-contrast groove and handle. Where a click lands
// (the handle, the groove) stays the platform style's. Colours are taken when it paints, so a
// change of theme or appearance repaints it.
//
// The wheel: a slider takes it once the user has pressed on it or moved it by keys, until a scroll
// area around it scrolls (by any means), the wheel is turned over anything else (another panel
// scrolled, also one that is no scroll area, such as the Studio's timeline), a pointer button is
// pressed anywhere else, or the keyboard focus goes somewhere else; from then on the wheel is the
// page's again until the slider is pressed or moved by keys again. The keyboard focus itself does
// not matter, so a screen that keeps the keys for itself after a click (the Studio) gives the wheel
// to a clicked slider all the same. Until then the wheel goes on to the scroll area around it, or
// to its parents, so a page scrolls past a slider, also when the scrolling brings one under the
// pointer. A slider that takes the wheel moves one step of the value it shows per notch, as an
// arrow key does (the key step where one is set, else the single step); a finer wheel or a
// touchpad adds up to whole notches.
class Slider : public QSlider {
    Q_OBJECT
public:
    explicit Slider(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~Slider() override;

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

    // Whether the wheel over the slider moves it now (see above).
    bool takesWheel() const { return takesWheel_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The side of the knob's disc, from the style's handle.
    int knobSide() const;
    // Moves the value by whole steps of what it shows: the key step, else the single step.
    void step(int steps);
    void takeWheel();
    void leaveWheel();
    // Hands a wheel event the slider does not take to the scroll area around it, else to its parents.
    void passOn(QWheelEvent* event);

    KeyStep keyStep_;
    bool takesWheel_ = false;
    int wheelRest_ = 0; // the part of a notch turned so far, in eighths of a degree
    QList<QMetaObject::Connection> wheelWatch_;
};
