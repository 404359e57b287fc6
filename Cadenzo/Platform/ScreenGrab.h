#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

// Taking a picture of part of a display as the window system composes it: what a screen
// recording or a shared screen would show at that moment. Main thread only.
class ScreenGrab {
public:
    struct Display {
        int id = 0;     // the screen's number (ScreenDescription::number) when known, else 0
        QRect geometry;  // in the window system's pixels, y down from the desktop's top-left corner

        friend bool operator==(const Display&, const Display&) = default;
    };

    virtual ~ScreenGrab() = default;

    // Whether this process may capture the screen; asks nobody.
    virtual bool hasAccess() const = 0;
    // Asks for access where the system asks the user; true when access is granted.
    virtual bool requestAccess() = 0;
    // The displays that can be captured, in the system's order; none, with `error` set to a
    // text for the user, when the capture service cannot be reached or refuses.
    virtual std::optional<QList<Display>> displays(QString* error) = 0;
    // The rectangle `source` of `display`, in its own coordinates (top-left origin), as an
    // image of `output` pixels; none, with `error` set, when the picture cannot be taken.
    virtual std::optional<QImage> grab(const Display& display, const QRectF& source, const QSize& output,
                                       QString* error) = 0;
};

// Linux: the X server's own picture of the root window (the X11 screen as every X11 recorder
// reads it), one display per RandR monitor, or the whole root window where RandR lists none.
// X11 asks no permission. Under Wayland the desktop keeps screen capture to itself (an X11
// client there sees none of the other windows), so displays() and grab() refuse with an error.
std::unique_ptr<ScreenGrab> makeSystemScreenGrab();
