#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

// The test's own connection to an X server, to see what the screen shows: the frames a program
// has put on it, not what the program says it drew.
class XScreen {
public:
    explicit XScreen(const QString& display)
    {
        int number = 0;
        connection_ = xcb_connect(display.toLocal8Bit().constData(), &number);
        if (xcb_connection_has_error(connection_))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (; it.rem > 0 && number > 0; --number)
            xcb_screen_next(&it);
        if (it.rem > 0)
            screen_ = it.data;
    }
    ~XScreen() { xcb_disconnect(connection_); }
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool connected() const { return screen_ && !xcb_connection_has_error(connection_); }
    QRect rect() const { return screen_ ? QRect(0, 0, screen_->width_in_pixels, screen_->height_in_pixels) : QRect(); }

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return screen_ ? screen_->root : XCB_NONE; }

    // The mapped top-level windows, each with the part of it on the screen, in screen coordinates.
    std::vector<std::pair<xcb_window_t, QRect>> windows()
    {
        std::vector<std::pair<xcb_window_t, QRect>> found;
        if (!connected())
            return found;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, screen_->root), nullptr);
        if (!tree)
            return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!viewable)
                continue;
            xcb_get_geometry_reply_t* geometry
                = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, children[i]), nullptr);
            if (!geometry)
                continue;
            const QRect shown = QRect(geometry->x, geometry->y, geometry->width, geometry->height) & rect();
            std::free(geometry);
            if (!shown.isEmpty())
                found.emplace_back(children[i], shown);
        }
        std::free(tree);
        return found;
    }

    // The mapped top-level window that covers most of the screen, in screen coordinates; id, where
    // given, gets the window.
    std::optional<QRect> largestWindow(xcb_window_t* id = nullptr)
    {
        std::optional<QRect> best;
        const auto area = [](const QRect& r) { return qint64(r.width()) * r.height(); };
        for (const auto& [window, shown] : windows())
            if (!best || area(shown) > area(*best)) {
                best = shown;
                if (id)
                    *id = window;
            }
        return best;
    }

    // What the screen shows in the area; a null image when it could not be read.
    QImage grab(const QRect& area)
    {
        const QRect r = area & rect();
        if (!connected() || r.isEmpty())
            return {};
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, qint16(r.x()), qint16(r.y()),
                          quint16(r.width()), quint16(r.height()), ~0u),
            nullptr);
        if (!reply)
            return {};
        QImage image;
        // A 24-bit screen keeps a pixel in 32 bits, blue first: QImage's RGB32 on this machine.
        const int length = xcb_get_image_data_length(reply);
        if (reply->depth == 24 && length == r.width() * r.height() * 4) {
            image = QImage(r.size(), QImage::Format_RGB32);
            const uint8_t* data = xcb_get_image_data(reply);
            for (int y = 0; y < r.height(); ++y)
                std::memcpy(image.scanLine(y), data + qsizetype(y) * r.width() * 4, size_t(r.width()) * 4);
        }
        std::free(reply);
        return image;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

// Whether a pixel is of the error banner's orange warning symbol.
inline bool isWarningOrange(QRgb c)
{
    return qRed(c) >= 225 && qAbs(qGreen(c) - 0x95) <= 30 && qBlue(c) <= 60;
}

// Whether a capture shows an error notice: the banner's orange warning symbol.
inline bool showsErrorBanner(const QImage& shot)
{
    int orange = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            orange += isWarningOrange(line[x]);
    }
    return orange >= 30;
}

// Where the error banner's orange symbol is in a capture; nothing when it shows none.
inline std::optional<QRect> errorSymbol(const QImage& shot)
{
    if (!showsErrorBanner(shot))
        return std::nullopt;
    QRect box;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            if (isWarningOrange(line[x]))
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

// Whether a window's capture shows more than its unpainted black.
inline bool isPainted(const QImage& shot)
{
    qsizetype lit = 0;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            lit += (shot.pixel(x, y) & 0xffffff) != 0;
    return lit * 32 > qsizetype(shot.width()) * shot.height();
}

// The widest run of columns in area of a capture where at least rows pixels are strongly coloured
// (the theme's tint fills the picker's chosen section and a prominent button; nothing else in the
// window is that coloured over so many pixels), as the rectangle the run's coloured pixels span.
inline std::optional<QRect> tintedRun(const QImage& shot, const QRect& area, int rows)
{
    std::optional<QRect> best;
    std::optional<QRect> run;
    for (int x = area.left(); x <= area.right() + 1; ++x) {
        int coloured = 0;
        int top = area.bottom();
        int bottom = area.top();
        for (int y = area.top(); x <= area.right() && y <= area.bottom(); ++y) {
            const QColor c = shot.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 90) {
                ++coloured;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        if (coloured >= rows) {
            const QRect column(QPoint(x, top), QPoint(x, bottom));
            run = run ? run->united(column) : column;
        } else if (run) {
            if (!best || run->width() > best->width())
                best = run;
            run.reset();
        }
    }
    return best && best->width() >= 40 ? best : std::nullopt;
}
