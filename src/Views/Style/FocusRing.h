#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QPainterPath;

// The ring a control draws while it has the keyboard focus: two pixels of the theme's tint,
// moved (keeping its hue) as little as needed to stand out 3:1 against the window's light or
// dark surfaces. The colour is taken when the ring is painted, so a change of theme or
// appearance shows in the next paint.
namespace FocusRing {

constexpr qreal width = 2;

// The ring's colour in the light or dark appearance.
QColor colour(bool dark);

// Draws the ring along a path (the stroke centred on it).
void paint(QPainter& p, const QPainterPath& path, bool dark);
// Draws the ring just inside box, with rounded corners of the given radius (the outer edge's; a
// negative one makes a capsule).
void paint(QPainter& p, const QRectF& box, qreal radius, bool dark);
// The ring of a control filled with the tint (a prominent button, a selected segment): a white
// line `inset` pixels inside its edge, where a tinted ring would vanish into the fill.
void paintOnFill(QPainter& p, const QRectF& box, qreal radius, qreal inset = 2, const QColor& colour = Qt::white);
// The ring of a control whose face is box: along its edge, or inside it when the face is filled.
void paintOnFace(QPainter& p, const QRectF& box, qreal radius, bool filled, bool dark, qreal inset = 2);

} // namespace FocusRing
