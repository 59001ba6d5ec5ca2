#include "Views/Style/Spinner.h"

#include "Views/ViewKit.h"

#include <QPainter>

Spinner::Spinner(int side, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(side, side);
    timer_.setInterval(60);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 30) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_.start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(ViewKit::secondary(palette()), 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -phase_ * 16, 270 * 16);
}
