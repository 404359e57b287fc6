#pragma once

#include "Platform/CameraProbe.h"

// A camera probe whose answer the test sets; counts how often it was asked.
class FakeCameraProbe final : public CameraProbe {
public:
    bool isAnyCameraRunning() override {
        ++polls;
        return running;
    }

    bool running = false;
    int polls = 0;
};
