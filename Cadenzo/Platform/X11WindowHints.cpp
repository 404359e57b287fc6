/*
 * Writes state and desktop properties on an X window, asks the window manager for the same, and
 * cuts the window's input area. Each job has a core taking a connection and a window id, and a
 * QWindow overload that finds both and passes them on. The core works on the connection it is
 * given, so the overloads share Qt's own. State changes go out twice, as properties and as
 * messages to the root window; the input shape is one request whose answer is awaited.
 */
#include "X11WindowHints.h"

#include "XcbConnection.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace X11WindowHints {

namespace {

using Xcb::atom;
using Xcb::Reply;

// Waits for the server's answer. A window that no longer exists gives no reply and so
// XCB_WINDOW_NONE, which the caller must check before sending anything.
xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
    const Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

// The event names `window` but is sent to the root, where a window manager listens with the
// substructure masks. Without those masks it would not be delivered there.
void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::array<uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (int i = 0; i < 5; ++i) event.data.data32[i] = data[size_t(i)];
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// winId() creates the native window if there is none yet.
xcb_window_t nativeId(QWindow& window) { return xcb_window_t(window.winId()); }

}  // namespace

xcb_connection_t* applicationConnection() {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

bool keepAboveOnAllWorkspaces(xcb_connection_t* c, std::uint32_t window) {
    if (!c || window == XCB_WINDOW_NONE) return false;
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t above = atom(c, "_NET_WM_STATE_ABOVE");
    const xcb_atom_t sticky = atom(c, "_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    const xcb_window_t root = rootOf(c, window);
    if (state == XCB_ATOM_NONE || root == XCB_WINDOW_NONE) return false;

    // The window's own record of its states, for a desktop without a window manager and for a
    // manager that reads it when it maps the window.
    std::vector<xcb_atom_t> states;
    const Reply<xcb_get_property_reply_t> current(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 64), nullptr));
    // A missing property comes back with format 0, so the list starts empty.
    if (current && current->format == 32) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(current.get()));
        states.assign(values, values + xcb_get_property_value_length(current.get()) / 4);
    }
    // The write below replaces the whole list, so states already there are kept and only absent
    // ones added: [fullscreen, above] becomes [fullscreen, above, sticky].
    for (xcb_atom_t wanted : {above, sticky})
        if (std::find(states.begin(), states.end(), wanted) == states.end()) states.push_back(wanted);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                        states.data());
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);

    // A running window manager changes the states of a mapped window only on request.
    constexpr uint32_t kAdd = 1, kFromApplication = 1;
    sendToRoot(c, root, window, state, {kAdd, above, sticky, kFromApplication, 0});
    sendToRoot(c, root, window, desktop, {allDesktops, kFromApplication, 0, 0, 0});
    xcb_flush(c);
    // True means the requests were sent, not that a window manager followed them.
    return true;
}

bool keepAboveOnAllWorkspaces(QWindow& window) {
    return keepAboveOnAllWorkspaces(applicationConnection(), nativeId(window));
}

bool setInputShape(xcb_connection_t* c, std::uint32_t window, const QRegion& region) {
    if (!c || window == XCB_WINDOW_NONE) return false;
    std::vector<xcb_rectangle_t> rects;
    // The protocol carries 16-bit coordinates and sizes, so the region must fit that range.
    for (const QRect& r : region)
        rects.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
    const xcb_void_cookie_t cookie =
        xcb_shape_rectangles_checked(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                                     uint32_t(rects.size()), rects.data());
    const Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    return !error;
}

bool setInputShape(QWindow& window, const QRegion& region) {
    xcb_connection_t* c = applicationConnection();
    if (!c) return false;
    const double ratio = window.devicePixelRatio();
    QRegion native;
    // Rounds outwards so that no partly covered native pixel is lost. QRect's right edge is
    // inclusive, hence the + 1 and - 1: at ratio 1.5, columns 1 to 3 become floor(1.5) = 1 to
    // ceil(6.0) - 1 = 5.
    for (const QRect& r : region)
        native += QRect(QPoint(int(std::floor(r.left() * ratio)), int(std::floor(r.top() * ratio))),
                        QPoint(int(std::ceil((r.right() + 1) * ratio)) - 1, int(std::ceil((r.bottom() + 1) * ratio)) - 1));
    return setInputShape(c, nativeId(window), native);
}

}  // namespace X11WindowHints
