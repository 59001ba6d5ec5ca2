#pragma once

#include "Views/Style/Contrast.h"

#include <QCoreApplication>
#include <QImage>
#include <QRect>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

// Colours read back from rendered windows: what is drawn in a box, against what.
namespace Ink {

// What one box showed: the colour behind it (the most frequent one in the box), its ink (the
// strongest tenth of the pixels that differ from the background) and their contrast.
struct Reading {
    QColor background;
    QColor ink;
    double ratio = 0;
    bool found = false;
    // Whether the ink is lighter than what lies behind it.
    bool lighter() const { return Contrast::luminance(ink) > Contrast::luminance(background); }
};

// The most frequent colour of some pixels (in steps of 8 per channel), averaged over the pixels
// of that step; invalid for none.
inline QColor commonColour(const std::vector<QRgb>& pixels)
{
    std::map<QRgb, std::array<qint64, 4>> buckets;
    for (QRgb px : pixels) {
        auto& sums = buckets[px & 0xf8f8f8];
        sums[0] += qRed(px), sums[1] += qGreen(px), sums[2] += qBlue(px), ++sums[3];
    }
    if (buckets.empty())
        return {};
    const auto& best = std::max_element(buckets.begin(), buckets.end(),
                                        [](const auto& x, const auto& y) { return x.second[3] < y.second[3]; })->second;
    return QColor(int(best[0] / best[3]), int(best[1] / best[3]), int(best[2] / best[3]));
}

// The most frequent colour of a box of the image, as above.
inline QColor commonColour(const QImage& image, const QRect& box)
{
    const QRect area = box.intersected(image.rect());
    std::vector<QRgb> pixels;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            pixels.push_back(image.pixel(x, y));
    return commonColour(pixels);
}

inline Reading measure(const QImage& image, const QRect& box)
{
    const QRect area = box.intersected(image.rect());
    const QColor background = commonColour(image, area);
    if (!background.isValid())
        return {};
    Reading reading;
    reading.background = background;
    std::vector<std::pair<double, QRgb>> drawn;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb px = image.pixel(x, y);
            const double c = Contrast::ratio(QColor(px), reading.background);
            if (c > 1.3)
                drawn.emplace_back(c, px);
        }
    if (drawn.size() < 8)
        return reading;
    std::sort(drawn.begin(), drawn.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    const auto& core = drawn[drawn.size() / 10];
    reading.ratio = core.first;
    reading.ink = QColor(core.second);
    reading.found = true;
    return reading;
}

// The window drawn at twice its size, as on a high-density screen.
inline QImage render(QWidget& window)
{
    QCoreApplication::processEvents();
    QImage image(window.size() * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    window.render(&image);
    return image;
}

// A box of the window in the pixels of render().
inline QRect scaled(const QRect& r) { return QRect(r.topLeft() * 2, r.size() * 2); }

// The box of a widget's own rect r in the coordinates of window.
inline QRect boxIn(QWidget& window, QWidget* w, const QRect& r) { return QRect(w->mapTo(&window, r.topLeft()), r.size()); }

// Where a part of a slider (its groove, its handle) lies, in the slider's own coordinates.
inline QRect sliderPart(QSlider* slider, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, part, slider);
}

} // namespace Ink
