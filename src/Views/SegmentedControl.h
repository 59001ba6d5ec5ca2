#pragma once

#include <QStringList>
#include <QWidget>

// A row of mutually exclusive segments on a glass capsule; the chosen one is filled with the
// theme's tint and drawn in white. Clicking a segment, or the arrow keys while it has the focus,
// chooses it; Return or Enter while it has the focus confirms the chosen one.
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int index);
    QStringList titles_;
    int current_ = 0;
};
