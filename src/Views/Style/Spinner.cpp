/*
 * Draws a turning three-quarter arc, advanced by a timer that runs only between show and hide
 * events; the phase survives hiding, so the arc resumes where it stopped.
 */
#include "Views/Style/Spinner.h"

#include "Views/ViewKit.h"

#include <QPainter>

Spinner::Spinner(int side, QWidget* parent) : QWidget(parent)
{
    setFixedSize(side, side);
    timer_.setInterval(frameMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + step) % 360;
        update();
    });
}

void Spinner::paintArc(QPainter& p, const QRectF& rect, const QColor& color, int phase)
{
    QPen pen(color, 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt counts sixteenths of a degree counterclockwise from three o'clock, so the minus makes a
    // growing phase turn clockwise: 90 starts at six o'clock.
    p.drawArc(rect.adjusted(2, 2, -2, -2), -phase * 16, 270 * 16);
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
    paintArc(p, QRectF(rect()), ViewKit::secondary(palette()), phase_);
}
