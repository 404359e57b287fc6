#pragma once

#include "Platform/FramePresenter.h"

#include <QWindow>

// Hands out an image of the window's size that still holds an old frame (filled with magenta),
// keeps a copy of every frame shown, and can refuse.
class FakeFramePresenter final : public FramePresenter {
public:
    bool available = true;
    int frames = 0;
    QImage lastFrame;
    QWindow* lastWindow = nullptr;

    QImage* beginFrame(QWindow& window) override {
        if (!available) return nullptr;
        lastWindow = &window;
        const double ratio = window.devicePixelRatio();
        m_image = QImage((QSizeF(window.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(ratio);
        m_image.fill(Qt::magenta);
        return &m_image;
    }
    void endFrame() override {
        ++frames;
        lastFrame = m_image.copy();
    }

private:
    QImage m_image;
};
