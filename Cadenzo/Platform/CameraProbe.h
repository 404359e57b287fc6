#pragma once

#include <QString>

#include <memory>

// Whether some camera is in use right now. Meeting awareness polls it once a second, so a
// probe answers quickly and never blocks on a device.
class CameraProbe {
public:
    virtual ~CameraProbe() = default;
    // True when any process, this one included, holds a camera open. A failure to look counts
    // as no camera in use.
    virtual bool isAnyCameraRunning() = 0;
};

// Linux: a camera is in use when some process this user can see holds a /dev/videoN device
// open, found by reading the links under <procRoot>/<pid>/fd. Processes of other users cannot
// be seen and do not count. `procRoot` is "/proc" except in tests, which build a small tree of
// their own.
std::shared_ptr<CameraProbe> makeSystemCameraProbe(const QString& procRoot = QStringLiteral("/proc"));
