#pragma once

#include "Views/Program/XScreen.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

// A window manager on a test's display (openbox, which guards against focus stealing as desktops
// do), and what it says of the windows it manages: they are framed by it, so the test looks them
// up through its client list and its active window, not among the root's children.
class WindowManager {
public:
    WindowManager(XScreen& screen, const QString& display) : screen_(screen), display_(display) {}
    ~WindowManager()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished(10000);
            }
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(); }

    // Starts openbox and waits until it manages the screen (it names its check window on the root).
    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!process_.waitForStarted(60000))
            return false;
        return QTest::qWaitFor([&] { return windowProperty(screen_.root(), "_NET_SUPPORTING_WM_CHECK") != XCB_NONE; },
                               5 * 60000);
    }

    // The window the manager has made active; none where it names none.
    xcb_window_t active() { return windowProperty(screen_.root(), "_NET_ACTIVE_WINDOW"); }

    // The managed, mapped client window with the title.
    xcb_window_t client(const QString& title)
    {
        for (const xcb_window_t window : windowList(screen_.root(), "_NET_CLIENT_LIST"))
            if (viewable(window) && titleOf(window) == title)
                return window;
        return XCB_NONE;
    }

    // Where a client window lies on the screen; empty when it is gone.
    QRect place(xcb_window_t window)
    {
        xcb_connection_t* c = screen_.connection();
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (!geometry)
            return {};
        const QSize size(geometry->width, geometry->height);
        std::free(geometry);
        xcb_translate_coordinates_reply_t* at
            = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, screen_.root(), 0, 0), nullptr);
        if (!at)
            return {};
        const QRect r(QPoint(at->dst_x, at->dst_y), size);
        std::free(at);
        return r;
    }

    QString titleOf(xcb_window_t window)
    {
        xcb_connection_t* c = screen_.connection();
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (!reply)
            return {};
        const QString title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                                xcb_get_property_value_length(reply));
        std::free(reply);
        return title;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_connection_t* c = screen_.connection();
        xcb_intern_atom_reply_t* reply
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    std::vector<xcb_window_t> windowList(xcb_window_t window, const char* name)
    {
        std::vector<xcb_window_t> list;
        const xcb_atom_t property = atom(name);
        if (property == XCB_ATOM_NONE)
            return list;
        xcb_connection_t* c = screen_.connection();
        xcb_get_property_reply_t* reply
            = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        if (!reply)
            return list;
        const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        list.assign(values, values + xcb_get_property_value_length(reply) / int(sizeof(xcb_window_t)));
        std::free(reply);
        return list;
    }

    xcb_window_t windowProperty(xcb_window_t window, const char* name)
    {
        const std::vector<xcb_window_t> list = windowList(window, name);
        return list.empty() ? XCB_NONE : list.front();
    }

    bool viewable(xcb_window_t window)
    {
        xcb_connection_t* c = screen_.connection();
        xcb_get_window_attributes_reply_t* attributes
            = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return shown;
    }

    XScreen& screen_;
    QString display_;
    QProcess process_;
};
