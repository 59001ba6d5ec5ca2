#pragma once

#include <QTest>
#include <QWidget>
#include <QWindow>

// The left button pressed, moved and released through the window system, as a user's pointer
// does it, so the program knows whether the button is held (DragSource::leftButtonHeld); events
// sent to a widget straight do not tell it.
class HeldPointer {
public:
    explicit HeldPointer(QWidget* top)
        : top_(top->window())
    {
    }
    void press(QWidget* w, QPoint at) { QTest::mousePress(top_->windowHandle(), Qt::LeftButton, {}, w->mapTo(top_, at)); }
    void move(QWidget* w, QPoint at) { QTest::mouseMove(top_->windowHandle(), w->mapTo(top_, at)); }
    void release(QWidget* w, QPoint at)
    {
        QTest::mouseRelease(top_->windowHandle(), Qt::LeftButton, {}, w->mapTo(top_, at));
    }

private:
    QWidget* top_;
};
