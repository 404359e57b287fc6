#pragma once

#include "Platform/CaptureExclusion.h"

#include <QList>

class FakeCaptureExclusion final : public CaptureExclusion {
public:
    bool supported = true;
    QList<const QWindow*> excluded;

    bool isSupported() const override { return supported; }
    bool exclude(QWindow& window) override {
        if (!supported) return false;
        excluded.append(&window);
        return true;
    }
};
