/*
 * Reports capture exclusion as unsupported: exclude() fails without touching the window, while
 * allowCapture() succeeds because nothing was excluded.
 */
#include "CaptureExclusion.h"

namespace {

class LinuxCaptureExclusion final : public CaptureExclusion {
public:
    bool isSupported() const override { return false; }
    bool exclude(QWindow&) override { return false; }
    bool allowCapture(QWindow&) override { return true; }
};

}  // namespace

std::unique_ptr<CaptureExclusion> makeSystemCaptureExclusion() { return std::make_unique<LinuxCaptureExclusion>(); }
