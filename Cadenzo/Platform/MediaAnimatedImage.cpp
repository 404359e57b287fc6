/*
 * Plays an animated picture file in a loop, handing its frames one by one to a handler at the
 * file's own pace. Each playback reads the whole file into memory once, so every pass can decode
 * it again from the start. One frame is kept decoded ahead, because the time of the following
 * frame decides how long the current one stays. Each delivery schedules the next on the clock
 * until the handler asks to stop or the playback is destroyed.
 */
#include "AnimatedImage.h"

#include "Media/MediaAnimation.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

class MediaPlayback final : public AnimatedImage::Playback {
public:
    MediaPlayback(std::shared_ptr<Clock> clock, QByteArray bytes, int startIndex, AnimatedImage::FrameHandler handler)
        : m_clock(std::move(clock)), m_bytes(std::move(bytes)), m_handler(std::move(handler)) {
        m_reader = std::make_unique<MediaAnimationReader>(m_bytes);
        // If a skip fails, nothing is scheduled and the handler is never called. A negative index
        // skips nothing and counts as 0.
        for (int i = 0; i < startIndex; ++i)
            if (!m_reader->skip()) return;
        m_index = std::max(startIndex, 0);
        m_pending = m_reader->next();
        if (m_pending) m_timer = m_clock->schedule(0, [this] { deliver(); });
    }
    ~MediaPlayback() override { *m_alive = false; }

private:
    void deliver() {
        // The timer whose action this is stays alive until the next one replaces it.
        m_spent = std::move(m_timer);
        MediaAnimationReader::Frame shown = std::move(*m_pending);
        const int index = m_index;
        // Used for the last frame of a pass, which has no successor to measure against, and where
        // the times do not increase.
        double delay = m_reader->frameSeconds();
        m_pending = m_reader->next();
        ++m_index;
        if (m_pending) {
            // Frames at 0.10 s and 0.25 s give a delay of 0.15 s.
            const double step = m_pending->timeSeconds - shown.timeSeconds;
            if (std::isfinite(step) && step > 0) delay = step;
        } else {
            // The end of the file: the next pass starts at its first picture.
            m_reader = std::make_unique<MediaAnimationReader>(m_bytes);
            m_index = 0;
            m_pending = m_reader->next();
        }
        bool stop = false;
        // This copy keeps the flag readable after the handler has destroyed the playback and its
        // members.
        const std::shared_ptr<bool> alive = m_alive;
        m_handler(index, shown.image, stop);
        if (!*alive) return;  // the handler ended the playback by destroying it
        if (stop || !m_pending) {
            m_reader.reset();
            m_pending.reset();
            return;
        }
        m_timer = m_clock->schedule(delay, [this] { deliver(); });
    }

    std::shared_ptr<Clock> m_clock;
    QByteArray m_bytes;
    AnimatedImage::FrameHandler m_handler;
    std::unique_ptr<MediaAnimationReader> m_reader;
    std::optional<MediaAnimationReader::Frame> m_pending;
    // Belongs to m_pending, not to the frame last shown.
    int m_index = 0;
    std::unique_ptr<Clock::Timer> m_timer;
    std::unique_ptr<Clock::Timer> m_spent;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class MediaAnimatedImage final : public AnimatedImage {
public:
    explicit MediaAnimatedImage(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

    QImage firstFrame(const QString& path) override {
        MediaAnimationReader reader(readWholeFile(path));
        const std::optional<MediaAnimationReader::Frame> first = reader.next();
        return first ? first->image : QImage();
    }

    std::unique_ptr<Playback> play(const QString& path, int startIndex, FrameHandler handler) override {
        return std::make_unique<MediaPlayback>(m_clock, readWholeFile(path), startIndex, std::move(handler));
    }

private:
    std::shared_ptr<Clock> m_clock;
};

}  // namespace

std::shared_ptr<AnimatedImage> makeSystemAnimatedImage(std::shared_ptr<Clock> clock) {
    return std::make_shared<MediaAnimatedImage>(std::move(clock));
}
