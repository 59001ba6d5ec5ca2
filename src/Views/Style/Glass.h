#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <optional>

class QPainter;

// The painted stand-in for the glass material that chips, banners, panels and buttons sit on:
// a translucent fill lit from the top, a fine border that catches the light, and a soft shadow.
// There is no blur of what lies behind.
namespace Glass {

struct Style {
    bool dark = false;          // drawn in the dark appearance
    std::optional<QColor> tint; // tinted glass (selected chips, prominent buttons)
    bool thin = false;          // the thinner, more transparent material
    bool hovered = false;       // the pointer is over it
    bool pressed = false;       // it is being pressed
    bool shadow = true;         // a soft shadow one pixel below the shape
};

// A capsule filling rect (corner radius half its height).
QPainterPath capsule(const QRectF& rect);
// A rounded rectangle with continuous (squircle-like) corners of the given radius.
QPainterPath roundedRect(const QRectF& rect, qreal radius);
// Paints glass in shape. The shadow reaches up to 2 pixels outside shape: leave that room.
void paint(QPainter& painter, const QPainterPath& shape, const Style& style);

} // namespace Glass
