#pragma once

#include <QColor>
#include <QRectF>

#include <vector>

class QPainter;

// The small waveform of a sound in lists: one rounded bar per bin, centred vertically, in a tint;
// a faint line when there are no bins.
namespace MiniWave {
void paint(QPainter& painter, const QRectF& rect, const std::vector<float>& bins, const QColor& tint);
} // namespace MiniWave
