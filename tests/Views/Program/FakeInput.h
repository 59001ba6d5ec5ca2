#pragma once

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <sys/uio.h>

// Input as a device sends it, through the X server's XTEST extension: the server treats it as
// coming from the keyboard or the pointer themselves.
namespace FakeInput {

inline xcb_extension_t* extension()
{
    static xcb_extension_t xtest{"XTEST", 0};
    return &xtest;
}

inline bool available(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(connection, extension());
    return reply && reply->present;
}

// One FakeInput request (XTEST's minor opcode 2), which libxcb sends without a header of its own.
// type: the core event (XCB_KEY_PRESS, XCB_BUTTON_RELEASE, XCB_MOTION_NOTIFY, ...); detail: its
// key code or button (4 and 5 are the wheel's notches up and down), 0 for a motion to x, y on root.
inline void send(xcb_connection_t* connection, xcb_window_t root, uint8_t type, uint8_t detail, int16_t x = 0,
                 int16_t y = 0)
{
    struct {
        uint8_t major, minor;
        uint16_t length;
        uint8_t type, detail, pad0[2];
        uint32_t time;
        xcb_window_t root;
        uint8_t pad1[8];
        int16_t x, y;
        uint8_t pad2[7];
        uint8_t device;
    } request{};
    static_assert(sizeof request == 36);
    request.type = type;
    request.detail = detail;
    request.root = root;
    request.x = x;
    request.y = y;
    iovec parts[4] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    const xcb_protocol_request_t protocol{1, extension(), 2, 1};
    xcb_send_request(connection, 0, parts + 2, &protocol);
}

} // namespace FakeInput
