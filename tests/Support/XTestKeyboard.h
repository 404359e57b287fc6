#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

// Presses and releases keys through XTest on an X connection of its own, as a person at the
// keyboard would: the X server delivers them to whoever grabbed them or has the focus. For the
// tests that need a real X server (DISPLAY set, Xvfb in CI); the program links xcb-xtest.
class XTestKeyboard {
public:
    // Keysyms the tests use.
    static constexpr xcb_keysym_t kControl = 0xffe3, kAlt = 0xffe9, kReturn = 0xff0d;

    XTestKeyboard() : m_connection(xcb_connect(nullptr, nullptr)), m_symbols(xcb_key_symbols_alloc(m_connection)) {}
    ~XTestKeyboard() {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    // Presses the keys in order, then releases them in reverse order. False when a keysym has
    // no key on this keyboard.
    bool type(std::initializer_list<xcb_keysym_t> keysyms) {
        std::vector<xcb_keycode_t> codes;
        for (xcb_keysym_t keysym : keysyms) {
            xcb_keycode_t* found = xcb_key_symbols_get_keycode(m_symbols, keysym);
            if (!found) return false;
            codes.push_back(found[0]);
            free(found);
        }
        for (xcb_keycode_t code : codes) xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
        return true;
    }

    // One key down or up.
    void press(xcb_keysym_t keysym, bool down) {
        xcb_keycode_t* found = xcb_key_symbols_get_keycode(m_symbols, keysym);
        if (!found) return;
        xcb_test_fake_input(m_connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, found[0], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        free(found);
        sync();
    }

private:
    // Returns once the X server has handled everything sent so far.
    void sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection;
    xcb_key_symbols_t* m_symbols;
};
