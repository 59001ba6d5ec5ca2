#pragma once

#include <QColor>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class QPainter;

// The app's busy indicator: a small arc in the secondary colour that turns while it is shown.
class Spinner : public QWidget {
public:
    explicit Spinner(int side, QWidget* parent = nullptr);

    // Whether it is turning (it turns while shown).
    bool isSpinning() const { return timer_.isActive(); }
    // Where the arc starts, in degrees; it moves on with every step.
    int phase() const { return phase_; }

    // One frame of the arc in rect, for controls that draw it themselves; phase turns in degrees.
    static void paintArc(QPainter& p, const QRectF& rect, const QColor& color, int phase);
    static constexpr int frameMs = 60;
    static constexpr int step = 30;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int phase_ = 0;
};
