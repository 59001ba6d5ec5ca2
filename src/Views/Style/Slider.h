#pragma once

#include <QColor>
#include <QSlider>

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

protected:
    void paintEvent(QPaintEvent* event) override;
};
