/*
 * Tracks window exclusion in plain lists, holding bare pointers that it compares but never
 * follows.
 */
#pragma once

#include "Platform/CaptureExclusion.h"

#include <QList>

class FakeCaptureExclusion final : public CaptureExclusion {
public:
    bool supported = true;
    QList<const QWindow*> excluded;  // the windows excluded now
    QList<const QWindow*> allowed;   // the windows ever let be captured again

    bool isSupported() const override { return supported; }
    bool exclude(QWindow& window) override {
        if (!supported) return false;
        // A window excluded twice is listed once, whereas allowCapture() logs each call, even for
        // a window that was not excluded.
        if (!excluded.contains(&window)) excluded.append(&window);
        return true;
    }
    bool allowCapture(QWindow& window) override {
        excluded.removeAll(&window);
        allowed.append(&window);
        return true;
    }
};
