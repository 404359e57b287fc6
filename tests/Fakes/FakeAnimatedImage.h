#pragma once

#include "Platform/AnimatedImage.h"

#include <QColor>

#include <memory>

// Animated pictures whose frames the test hands over one by one: play() only records the
// request; deliver() calls the handler as the system would and tells whether it asked to stop.
class FakeAnimatedImage final : public AnimatedImage {
public:
    QImage first;  // what firstFrame() returns
    int firstFrameAsks = 0;
    int plays = 0;
    QString playedPath;
    int startIndex = -1;
    bool playbackAlive = false;  // a playback handle exists and was not destroyed
    bool stopped = false;        // the handler asked to stop

    QImage firstFrame(const QString&) override {
        ++firstFrameAsks;
        return first;
    }

    std::unique_ptr<Playback> play(const QString& path, int start, FrameHandler handler) override {
        ++plays;
        playedPath = path;
        startIndex = start;
        m_handler = std::move(handler);
        stopped = false;
        return std::make_unique<Handle>(*this);
    }

    // Hands frame `index` (a small image of one colour) to the handler of a running playback;
    // returns whether it then asked to stop. Nothing happens once stopped or ended.
    bool deliver(int index) {
        if (!playbackAlive || stopped || !m_handler) return stopped;
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor::fromHsv((index * 7) % 360, 200, 200));
        bool stop = false;
        m_handler(index, image, stop);
        stopped = stop;
        return stop;
    }

private:
    class Handle final : public Playback {
    public:
        explicit Handle(FakeAnimatedImage& owner) : m_owner(owner) { m_owner.playbackAlive = true; }
        ~Handle() override { m_owner.playbackAlive = false; }

    private:
        FakeAnimatedImage& m_owner;
    };

    FrameHandler m_handler;
};
