#pragma once

#include "Views/Program/FakeInput.h"
#include "Views/Program/XScreen.h"

#include <QPoint>
#include <QString>

#include <cstdlib>
#include <initializer_list>
#include <vector>

// Keys pressed and released as a keyboard would, and clicks of the pointer, through the XTEST
// extension of the server.
class Keyboard {
public:
    explicit Keyboard(XScreen& screen) : connection_(screen.connection()), root_(screen.root())
    {
        if (!screen.connected())
            return;
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        first_ = setup->min_keycode;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, first_, uint8_t(setup->max_keycode - first_ + 1)), nullptr);
        if (!mapping)
            return;
        perCode_ = mapping->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
        keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping));
        std::free(mapping);
        ready_ = FakeInput::available(connection_);
    }
    bool ready() const { return ready_; }

    // Gives the window the keyboard's focus, as a window manager does for the window it raises.
    void focus(xcb_window_t window)
    {
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        roundTrip();
    }

    // The window that has the keyboard's focus.
    xcb_window_t focused()
    {
        xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        const xcb_window_t window = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return window;
    }

    // Presses the keys of keysyms in turn and releases them in the opposite order.
    bool press(std::initializer_list<xcb_keysym_t> keysyms)
    {
        std::vector<uint8_t> codes;
        for (const xcb_keysym_t sym : keysyms) {
            const uint8_t code = keycode(sym);
            if (code == 0)
                return false;
            codes.push_back(code);
        }
        for (const uint8_t code : codes)
            fake(XCB_KEY_PRESS, code);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            fake(XCB_KEY_RELEASE, *it);
        roundTrip();
        return true;
    }

    // Types text made of characters that have a key of their own on the server's keyboard (ASCII
    // letters in lower case, digits, '-' and '.'); false when one has none.
    bool type(const QString& text)
    {
        for (const QChar c : text)
            if (!press({xcb_keysym_t(c.unicode())}))
                return false;
        return true;
    }

    // Moves the pointer to at (screen coordinates) and clicks the left button there.
    void click(QPoint at)
    {
        fake(XCB_MOTION_NOTIFY, 0, at);
        fake(XCB_BUTTON_PRESS, 1);
        fake(XCB_BUTTON_RELEASE, 1);
        roundTrip();
    }

private:
    uint8_t keycode(xcb_keysym_t sym) const
    {
        for (size_t i = 0; perCode_ > 0 && i < keysyms_.size(); ++i)
            if (keysyms_[i] == sym && i % perCode_ == 0)
                return uint8_t(first_ + i / perCode_);
        return 0;
    }

    void fake(uint8_t type, uint8_t detail, QPoint at = {})
    {
        FakeInput::send(connection_, root_, type, detail, int16_t(at.x()), int16_t(at.y()));
    }

    void roundTrip() { focused(); }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    uint8_t first_ = 0;
    uint8_t perCode_ = 0;
    std::vector<xcb_keysym_t> keysyms_;
    bool ready_ = false;
};
