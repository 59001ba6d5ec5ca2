#pragma once

#include <QStringList>
#include <QWidget>

// A row of mutually exclusive segments on a glass capsule; the chosen one is filled with the
// theme's tint and drawn in white. Clicking a segment, or the arrow keys while it has the focus,
// chooses it; Return or Enter while it has the focus confirms the chosen one. It takes the focus
// from the keyboard only: a click never gives it the focus, and it refuses the focus its window
// hands it on its own (see focusRefused).
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    int currentIndex() const { return current_; }
    // Chooses a segment without emitting activated(); emits currentChanged() when it changes.
    void setCurrentIndex(int index);
    QStringList titles() const { return titles_; }
    // The segment's rectangle, for clicks in tests.
    QRect segmentRect(int index) const;
    QSize sizeHint() const override;

signals:
    void currentChanged(int index);
    // The user chose a segment (also the current one again).
    void activated(int index);
    // Return or Enter was pressed on the focused control, with this segment chosen.
    void confirmed(int index);
    // The window gave the control the focus on its own, on being activated (or a popup closing)
    // with no control focused: the control let it go, and whoever placed it finds the focus a
    // better home. A focus the control held when its window was left comes back to it.
    void focusRefused();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void choose(int index);
    QStringList titles_;
    int current_ = 0;
    bool held_ = false; // had the focus when its window was last left or a popup opened
};
