#pragma once

#include <QRegion>

#include <cstdint>

class QWindow;
struct xcb_connection_t;

// Window-manager hints that Qt does not offer, set through XCB. Every function does nothing
// (and returns false) when the application does not run on an X server.
namespace X11WindowHints {

// The application's X connection, or null on another platform (offscreen, Wayland).
xcb_connection_t* applicationConnection();

// Asks the window manager to keep the window above other windows and on every workspace
// (_NET_WM_STATE_ABOVE and _NET_WM_STATE_STICKY, _NET_WM_DESKTOP all desktops). Works on a
// mapped window; the states are also written to the window's own properties.
bool keepAboveOnAllWorkspaces(xcb_connection_t* connection, std::uint32_t window);
bool keepAboveOnAllWorkspaces(QWindow& window);

// Limits where the window takes pointer input to `region` (native pixels, window coordinates);
// pointer events elsewhere reach the windows beneath. An empty region lets every click through.
bool setInputShape(xcb_connection_t* connection, std::uint32_t window, const QRegion& region);
// `region` in device-independent pixels of the window.
bool setInputShape(QWindow& window, const QRegion& region);

}  // namespace X11WindowHints
