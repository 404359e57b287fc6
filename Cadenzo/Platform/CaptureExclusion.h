#pragma once

#include <memory>

class QWindow;

// Keeping a window out of screenshots, recordings and shared screens.
class CaptureExclusion {
public:
    virtual ~CaptureExclusion() = default;
    // Whether this system can keep a window out of screen capture at all.
    virtual bool isSupported() const = 0;
    // Asks for `window` to be left out of capture; false when that did not happen.
    virtual bool exclude(QWindow& window) = 0;
    // Lets `window` be captured again, as every window is unless excluded; false when that did
    // not happen.
    virtual bool allowCapture(QWindow& window) = 0;
};

// Linux: neither X11 nor the Wayland desktop portals let a window hide itself from capture, so
// isSupported() is false, exclude() always reports failure and
// allowCapture() success.
std::unique_ptr<CaptureExclusion> makeSystemCaptureExclusion();
