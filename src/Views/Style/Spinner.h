#pragma once

#include <QTimer>
#include <QWidget>

// The app's busy indicator: a small arc in the secondary colour that turns while it is shown.
class Spinner : public QWidget {
public:
    explicit Spinner(int side, QWidget* parent = nullptr);

    // Whether it is turning (it turns while shown).
    bool isSpinning() const { return timer_.isActive(); }
    // Where the arc starts, in degrees; it moves on with every step.
    int phase() const { return phase_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int phase_ = 0;
};
