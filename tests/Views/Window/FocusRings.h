#pragma once

#include "Ink.h"
#include "Views/Style/Contrast.h"
#include "support/Still.h"

#include <QApplication>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

// The keyboard focus as the window shows it: what a control paints while it has the focus,
// found by drawing the window with and without the focus on it and comparing the two.
namespace FocusRings {

// What the focus added around one control.
struct Ring {
    bool found = false;   // a ring: changes along all four sides of what changed
    QString why;          // what was missing, when not found
    QColor colour;        // the ring's most frequent colour
    QColor around;        // the most frequent colour of the untouched pixels next to it
    double share = 0;     // the share of those pixels the ring stands out from 3:1 or more
    double ratio = 0;     // the ring against `around`
    QRect box;            // where the ring lies, in the window

    std::string describe() const
    {
        return (found ? QStringLiteral("ring %1 on %2, %3:1, %4% of its edge at 3:1")
                            .arg(colour.name(), around.name())
                            .arg(ratio, 0, 'f', 2)
                            .arg(int(share * 100))
                      : why)
            .toStdString();
    }
    bool meetsThreeToOne() const { return found && ratio >= Contrast::control && share >= 0.85; }
};

inline int difference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Compares the window drawn with the focus (focused), without it (plain) and with it again
// (again) around box, the focus widget's: a ring may surround a larger piece (the capsule a
// field sits in). What differs between the two drawings with the focus came meanwhile from
// elsewhere (a clock, a meter) and is left out.
inline Ring measure(const QImage& focused, const QImage& plain, const QImage& again, const QRect& box)
{
    Ring ring;
    const QRect area = box.adjusted(-64, -32, 64, 32).intersected(focused.rect());
    const int w = area.width(), h = area.height();
    std::vector<char> changed(size_t(w * h), 0);
    QRect bounds;
    int count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QPoint p(area.left() + x, area.top() + y);
            const QRgb a = focused.pixel(p), b = plain.pixel(p), c = again.pixel(p);
            if (difference(a, b) > 40 && difference(c, b) > 40 && difference(a, c) <= 12) {
                changed[size_t(y * w + x)] = 1;
                bounds |= QRect(x, y, 1, 1);
                ++count;
            }
        }
    const auto at = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && changed[size_t(y * w + x)]; };
    if (count < 12) {
        ring.why = "nothing changes with the focus";
        return ring;
    }
    if (bounds.width() < 6 || bounds.height() < 6) {
        ring.why = QStringLiteral("only a %1 x %2 mark changes").arg(bounds.width()).arg(bounds.height());
        return ring;
    }
    // A ring runs along every side of what it surrounds (rounded corners leave the ends clear)...
    constexpr int band = 3;
    const auto covered = [&](bool horizontal, bool far) {
        const int length = horizontal ? bounds.width() : bounds.height();
        int hits = 0;
        for (int i = 0; i < length; ++i) {
            bool hit = false;
            for (int d = 0; d < band && !hit; ++d)
                hit = horizontal ? at(bounds.left() + i, far ? bounds.bottom() - d : bounds.top() + d)
                                 : at(far ? bounds.right() - d : bounds.left() + d, bounds.top() + i);
            hits += hit;
        }
        return double(hits) / length;
    };
    for (auto [horizontal, far, side] : {std::tuple{true, false, "top"}, std::tuple{true, true, "bottom"},
                                         std::tuple{false, false, "left"}, std::tuple{false, true, "right"}})
        if (covered(horizontal, far) < 0.4) {
            ring.why = QStringLiteral("no ring along the %1 side").arg(QLatin1String(side));
            return ring;
        }
    // ... and leaves what it surrounds as it was: a block of colour (selected text) is no ring.
    const int insetX = std::max(band, bounds.width() / 5), insetY = std::max(band, bounds.height() / 5);
    const QRect inner = bounds.adjusted(insetX, insetY, -insetX, -insetY);
    if (inner.isValid()) {
        int filled = 0;
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x)
                filled += at(x, y);
        if (filled > inner.width() * inner.height() / 2) {
            ring.why = "a filled block changes, not a ring";
            return ring;
        }
    }
    // The ring: what changed in the band along the edges; around it, the untouched pixels
    // within two of it.
    const auto inBand = [&](int x, int y) {
        return x - bounds.left() < band || bounds.right() - x < band || y - bounds.top() < band
            || bounds.bottom() - y < band;
    };
    std::vector<QRgb> ringPixels, around;
    for (int y = bounds.top(); y <= bounds.bottom(); ++y)
        for (int x = bounds.left(); x <= bounds.right(); ++x)
            if (at(x, y) && inBand(x, y))
                ringPixels.push_back(focused.pixel(area.left() + x, area.top() + y));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (at(x, y))
                continue;
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy)
                for (int dx = -2; dx <= 2 && !near; ++dx)
                    near = at(x + dx, y + dy) && inBand(x + dx, y + dy);
            const QPoint p(area.left() + x, area.top() + y);
            const QRgb a = focused.pixel(p);
            if (near && difference(a, plain.pixel(p)) <= 12 && difference(a, again.pixel(p)) <= 12)
                around.push_back(a);
        }
    ring.colour = Ink::commonColour(ringPixels);
    ring.around = Ink::commonColour(around);
    ring.ratio = ring.around.isValid() ? Contrast::ratio(ring.colour, ring.around) : 0;
    const auto standing = std::count_if(around.begin(), around.end(), [&](QRgb px) {
        return Contrast::ratio(ring.colour, QColor(px)) >= Contrast::control;
    });
    ring.share = around.empty() ? 0 : double(standing) / double(around.size());
    ring.box = bounds.translated(area.topLeft());
    ring.found = true;
    return ring;
}

// The ring of the window's focus widget: the window drawn as it is, with the focus taken off
// that widget for a moment, and with the focus given back (as by Tab). The three pictures are
// taken of a window at rest: a panel still sliding would tell apart what the focus did not.
inline Ring ringOf(QWidget& window, QWidget* focus)
{
    if (!waitUntilStill(window)) {
        Ring moving;
        moving.why = QStringLiteral("the window never came to rest");
        return moving;
    }
    const QImage focused = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    focus->clearFocus();
    QApplication::processEvents();
    const QImage plain = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    focus->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage again = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A ring drawn over a larger piece around the control (a row with its label) is looked for
    // all along that piece.
    QRect box(focus->mapTo(&window, QPoint()), focus->size());
    for (QWidget* up = focus; up && up != &window; up = up->parentWidget())
        if (QWidget* ring = up->findChild<QWidget*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
            ring && ring->isVisible())
            box |= QRect(ring->mapTo(&window, QPoint()), ring->size());
    return measure(focused, plain, again, box);
}

// What a widget is, for messages.
inline std::string nameOf(QWidget* w)
{
    if (!w)
        return "nothing";
    QString text = w->property("text").toString();
    if (text.isEmpty())
        text = w->property("title").toString();
    if (text.isEmpty())
        text = w->property("placeholderText").toString();
    if (text.isEmpty())
        text = w->toolTip().left(40);
    QString where;
    for (QWidget* up = w->parentWidget(); up && where.isEmpty(); up = up->parentWidget())
        if (!QString::fromLatin1(up->metaObject()->className()).startsWith(u'Q'))
            where = QStringLiteral(" in ") + QString::fromLatin1(up->metaObject()->className());
    return (QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") + text + u'"' + where).toStdString();
}

} // namespace FocusRings
