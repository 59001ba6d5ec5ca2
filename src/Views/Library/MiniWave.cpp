/*
 * Splits the rectangle's width evenly among the bins and scales each bar's height by its value,
 * leaving the caller's painter state as it was.
 */
#include "Views/Library/MiniWave.h"

#include <QPainter>
#include <QPainterPath>

void MiniWave::paint(QPainter& p, const QRectF& r, const std::vector<float>& bins, const QColor& tint)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (bins.empty()) {
        QColor faint = tint;
        faint.setAlphaF(0.35f);
        p.fillRect(QRectF(r.left(), r.center().y() - 0.5, r.width(), 1), faint);
        p.restore();
        return;
    }
    const qreal slot = r.width() / qreal(bins.size());
    // A slot 5 wide gives an inset of 1 and a bar of 3.
    const qreal inset = 0.2 * slot;
    const qreal barWidth = std::max<qreal>(1, 0.6 * slot);
    p.setBrush(tint);
    for (size_t i = 0; i < bins.size(); ++i) {
        // A zero bin still shows, 2 high; values above 1 outgrow the rectangle.
        const qreal h = std::max<qreal>(2, r.height() * qreal(bins[i]));
        p.drawRoundedRect(QRectF(r.left() + inset + slot * qreal(i), r.top() + (r.height() - h) / 2, barWidth, h), 0.8,
                          0.8);
    }
    p.restore();
}
