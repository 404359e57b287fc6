#pragma once

#include <QImage>

#include <memory>

class QWindow;

// Shows whole frames of a window that is redrawn every display frame straight from pixels the
// application draws, outside the toolkit's repaint cycle, whose backing store makes each frame
// wait on a round trip to the window system until it has read the previous one. The presenter
// draws into two images of its own in memory shared with the window system, taking each in turn
// once the window system has read it, and never waits. Main thread only.
class FramePresenter {
public:
    virtual ~FramePresenter() = default;

    // The image to draw the next frame of `window` into: the window's size in device pixels, at
    // its device pixel ratio, premultiplied ARGB where the window has an alpha channel and RGB
    // where it has none; what it holds is left from an earlier frame. None when frames cannot be
    // shown this way now (the window is not exposed, its pixels are not of a kind the presenter
    // draws, the window system still reads both images): the caller repaints as usual.
    virtual QImage* beginFrame(QWindow& window) = 0;
    // Shows what was drawn into the image the last beginFrame() gave.
    virtual void endFrame() = 0;
};

// X11: shared-memory images (MIT-SHM 1.2) put to the window on a connection of the presenter's
// own. None when the application does not run on an X server or the server lacks the extension.
std::unique_ptr<FramePresenter> makeSystemFramePresenter();
