#include "CaptureExclusion.h"

namespace {

class LinuxCaptureExclusion final : public CaptureExclusion {
public:
    bool isSupported() const override { return false; }
    bool exclude(QWindow&) override { return false; }
};

}  // namespace

std::unique_ptr<CaptureExclusion> makeSystemCaptureExclusion() { return std::make_unique<LinuxCaptureExclusion>(); }
