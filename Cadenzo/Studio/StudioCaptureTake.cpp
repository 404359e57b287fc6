/*
 * Writes one take to a file on a thread of its own, fed by pushVideo() and pushAudio(). The pushes
 * cut what arrives to the span between start and end and queue it under m_mutex; run() swaps out
 * the whole queue and writes it without the lock, placing everything relative to the first
 * picture. After finish() sets the end, run() goes on until the streams have passed it,
 * streamsEnded() was called or the grace period is over. Whatever the outcome, the result is
 * stored and then handed to m_done on the writer thread.
 */
#include "StudioCaptureTake.h"

#include "Platform/Media/MediaInput.h"
#include "Platform/Media/MediaWriter.h"

#include <QFile>
#include <QScopeGuard>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

// Sound whose capture time strays this far from where the sound before it ended is placed by
// its time (the device dropped or repeated some); closer, it simply follows on.
constexpr double kSoundSlackSeconds = 0.1;

std::chrono::steady_clock::time_point clockPoint(double seconds) {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

StudioCaptureTake::StudioCaptureTake(QString path, Format format, double startAt, Done done)
    : m_path(std::move(path)), m_format(format), m_startAt(startAt), m_done(std::move(done)) {
    m_thread = std::thread([this] { run(); });
}

StudioCaptureTake::~StudioCaptureTake() { wait(); }

// An end set earlier stands, and streamsEnded() spares the join the grace period. m_done runs on
// the joined thread, so it must not call this or destroy the take.
void StudioCaptureTake::wait() {
    finish(MediaInput::clockSeconds());
    streamsEnded();
    if (m_thread.joinable()) m_thread.join();
}

void StudioCaptureTake::pushVideo(const MediaFrame& frame, double capturedAt) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || capturedAt < m_startAt) return;
        // A picture past the end is not queued, but it shows that the camera has nothing more to
        // give this take.
        if (m_endAt && capturedAt >= *m_endAt) {
            m_videoPassedEnd = true;
        } else if (m_waitingPictures >= kWaitingPicturesAlways &&
                   m_waitingPictureBytes + frame.pictureBytes() > kMaxWaitingPictureBytes) {
            // The first kWaitingPicturesAlways pictures are queued whatever their size; beyond
            // that the byte limit decides, so a slow writer costs pictures rather than ever more
            // memory.
            ++m_dropped;
            return;
        } else {
            m_items.push_back(Item{true, frame, {}, capturedAt});
            ++m_waitingPictures;
            m_waitingPictureBytes += frame.pictureBytes();
        }
    }
    m_changed.notify_one();
}

void StudioCaptureTake::pushAudio(const float* samples, int frames, double capturedAt) {
    const int channels = m_format.audioChannels;
    if (channels <= 0 || frames <= 0) return;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        const double rate = kSampleRate;
        const double end = capturedAt + frames / rate;
        if (end <= m_startAt) return;
        // Rounded up, so no sample from before the start gets in: if the start lies 10.5 samples
        // into the block, 11 are skipped.
        const int skip = capturedAt < m_startAt ? int(std::ceil((m_startAt - capturedAt) * rate)) : 0;
        int keep = frames;
        if (m_endAt) {
            if (capturedAt >= *m_endAt) {
                keep = 0;
                m_audioPassedEnd = true;
            } else if (end >= *m_endAt) {
                // Rounding up keeps exactly the samples that begin before the end; the minimum
                // guards against rounding past the block.
                keep = std::min(frames, int(std::ceil((*m_endAt - capturedAt) * rate)));
                m_audioPassedEnd = true;
            }
        }
        if (skip < keep) {
            Item item;
            item.sound.assign(samples + std::size_t(skip) * channels, samples + std::size_t(keep) * channels);
            item.at = capturedAt + skip / rate;
            m_items.push_back(std::move(item));
        }
    }
    m_changed.notify_one();
}

void StudioCaptureTake::finish(double endAt) {
    {
        std::lock_guard lock(m_mutex);
        if (m_endAt) return;
        m_endAt = endAt;
        // Counted from now and not from endAt, so late blocks get the full grace period.
        m_endDeadline = MediaInput::clockSeconds() + kEndGraceSeconds;
    }
    m_changed.notify_one();
}

void StudioCaptureTake::streamsEnded() {
    {
        std::lock_guard lock(m_mutex);
        m_streamsEnded = true;
    }
    m_changed.notify_one();
}

std::optional<StudioCaptureTake::Result> StudioCaptureTake::result() const {
    std::lock_guard lock(m_mutex);
    return m_result;
}

// Call with m_mutex held. Ended streams alone do not end a take: without finish(), run() keeps
// waiting.
bool StudioCaptureTake::endReached() const {
    if (!m_endAt) return false;
    if (m_streamsEnded) return true;
    if (m_videoPassedEnd && (m_audioPassedEnd || m_format.audioChannels == 0)) return true;
    return MediaInput::clockSeconds() >= m_endDeadline;
}

void StudioCaptureTake::run() {
    MediaVideoSettings video;
    video.width = m_format.width;
    video.height = m_format.height;
    video.frameRateNumerator = m_format.frameRateNumerator;
    video.frameRateDenominator = m_format.frameRateDenominator;
    video.threads = kEncoderThreads;
    std::optional<MediaAudioSettings> audio;
    if (m_format.audioChannels > 0) {
        audio = MediaAudioSettings{};
        audio->sampleRate = kSampleRate;
        audio->channels = m_format.audioChannels;
    }
    Result result;
    std::int64_t skipped = 0;  // pictures left out for falling on a slot already filled
    auto deliver = [&] {
        {
            // Closing and storing share one lock, so later pushes are ignored. m_done is called
            // after it is released and may therefore call result().
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_items.clear();
            result.picturesDropped = m_dropped + skipped;
            m_result = result;
        }
        if (m_done) m_done(result);
    };
    std::unique_ptr<MediaWriter> writer = MediaWriter::create(m_path, video, audio, &result.error);
    if (!writer) {
        deliver();
        return;
    }

    const double frameRate = double(m_format.frameRateNumerator) / m_format.frameRateDenominator;
    const int channels = m_format.audioChannels;
    std::optional<double> videoStart;
    std::deque<Item> heldSound;  // sound that came before the first picture
    std::optional<std::int64_t> soundEnd;
    std::optional<std::int64_t> lastIndex;
    bool failed = false;

    auto writeSound = [&](const Item& item) {
        const int frames = int(item.sound.size() / channels);
        const std::int64_t stamped = std::llround((item.at - *videoStart) * kSampleRate);
        std::int64_t position = stamped;
        // A block stamped 30 ms after the last one ended is moved back to soundEnd; one stamped
        // 150 ms after keeps its own position.
        if (soundEnd && std::llabs(stamped - *soundEnd) <= std::llround(kSoundSlackSeconds * kSampleRate))
            position = *soundEnd;
        int skip = 0;
        // Sound from before the first picture is cut: 1,000 frames at -300 lose 300, and 700 are
        // written at 0.
        if (position < 0) {
            if (-position >= frames) return;
            skip = int(-position);
            position = 0;
        }
        if (!writer->writeAudio(item.sound.data() + std::size_t(skip) * channels, frames - skip, position,
                                &result.error))
            failed = true;
        soundEnd = position + frames - skip;
    };

    for (bool ending = false; !ending && !failed;) {
        std::deque<Item> batch;
        {
            std::unique_lock lock(m_mutex);
            // endReached() is checked again after each wake, so spurious wakes do no harm.
            while (m_items.empty() && !endReached()) {
                if (m_endAt)
                    m_changed.wait_until(lock, clockPoint(m_endDeadline));
                else
                    m_changed.wait(lock);
            }
            batch.swap(m_items);
            // Only an empty queue ends the loop, so everything queued is written first. Closing
            // under the same lock keeps a push from slipping in between.
            if (batch.empty()) {
                ending = true;
                m_closed = true;
            }
        }
        for (Item& item : batch) {
            if (failed) break;
            if (item.video) {
                // The picture waits no more once it is written (or left out), and is let go.
                const auto written = qScopeGuard([this, &item] {
                    const std::int64_t bytes = item.picture.pictureBytes();
                    item.picture = MediaFrame();
                    std::lock_guard lock(m_mutex);
                    --m_waitingPictures;
                    m_waitingPictureBytes -= bytes;
                });
                if (!videoStart) {
                    videoStart = item.at;
                    for (const Item& held : heldSound) writeSound(held);
                    heldSound.clear();
                }
                // A picture that falls on the slot of the one before is left out: moving it on
                // would put every later picture out of step with the sound.
                const std::int64_t index = std::llround((item.at - *videoStart) * frameRate);
                // At 30 frames per second, pictures at 0, 0.034 and 0.049 s fall on slots 0, 1 and
                // 1, so the third is left out.
                if (lastIndex && index <= *lastIndex) {
                    ++skipped;
                    continue;
                }
                lastIndex = index;
                if (!writer->writeVideo(item.picture, index, &result.error)) failed = true;
            } else if (!videoStart) {
                // Sound has no position until the first picture sets time zero.
                heldSound.push_back(item);
            } else {
                writeSound(item);
            }
        }
    }

    result.picturesWritten = writer->videoFramesWritten();
    if (failed) {
        // No error is passed, so the write error already in the result is kept.
        writer->finish();
    } else if (result.picturesWritten == 0) {
        writer->finish();
        result.error = MediaError::described(QStringLiteral("no picture was captured"));
    } else {
        result.ok = writer->finish(&result.error);
    }
    result.samplesWritten = writer->audioSamplesWritten();
    // The writer goes before the file is removed or handed over. A take that failed after some
    // pictures keeps its file.
    writer.reset();
    // A take without a picture leaves no empty file behind.
    if (result.picturesWritten == 0) QFile::remove(m_path);
    deliver();
}
