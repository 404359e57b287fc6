#pragma once

#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaFrame.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// One take being written. The camera and microphone threads hand over what they capture,
// stamped with the capture clock (MediaInput::clockSeconds()); a writer thread of the take's
// own encodes it into the take's file (H.264 and AAC in QuickTime), so a slow disk or encoder
// never holds up a device.
//
// Timing: what was captured before the take's start is dropped. The first picture starts the
// file; sound is placed against it by its capture time, so both streams begin together. The
// take ends at the time given to finish(): the writer waits until each stream has delivered
// what was captured before then (or for a moment at most), then closes the file.
class StudioCaptureTake {
public:
    static constexpr int kSampleRate = 48000;
    // Pictures waiting for the encoder: a second of them always may, more while they take less
    // than the bytes below, so that a busy machine whose encoder falls behind for a while keeps
    // every picture. Beyond both a picture is dropped, so memory stays bounded when the machine
    // cannot keep up at all.
    static constexpr int kWaitingPicturesAlways = 30;
    static constexpr std::int64_t kMaxWaitingPictureBytes = 256ll * 1024 * 1024;
    // The encoder's threads: on a busy machine one alone falls behind the camera, and the
    // pictures it cannot take in time would be dropped.
    static constexpr int kEncoderThreads = 4;
    // How long the end waits for a stream to catch up with it.
    static constexpr double kEndGraceSeconds = 0.5;

    struct Format {
        int width = 0;
        int height = 0;
        int frameRateNumerator = 30;
        int frameRateDenominator = 1;
        int audioChannels = 0;  // 0: the take has no sound
    };

    struct Result {
        bool ok = false;
        MediaError error;
        std::int64_t picturesWritten = 0;
        std::int64_t picturesDropped = 0;
        std::int64_t samplesWritten = 0;
    };
    // Called once, on the writer thread, when the file is closed (or could not be written).
    using Done = std::function<void(const Result&)>;

    StudioCaptureTake(QString path, Format format, double startAt, Done done);
    // Ends the take at once if it still runs and waits for its file to be closed.
    ~StudioCaptureTake();
    StudioCaptureTake(const StudioCaptureTake&) = delete;
    StudioCaptureTake& operator=(const StudioCaptureTake&) = delete;

    const QString& path() const { return m_path; }

    // From the camera thread: a picture captured at `capturedAt`.
    void pushVideo(const MediaFrame& frame, double capturedAt);
    // From the microphone thread: `frames` frames of interleaved float sound at 48,000 per
    // second in the take's channel count, the first of them captured at `capturedAt`.
    void pushAudio(const float* samples, int frames, double capturedAt);

    // Ends the take at `endAt`. Any thread; later calls change nothing.
    void finish(double endAt);
    // Nothing more will be handed over (the devices were closed); the end need not wait.
    void streamsEnded();

    // Ends the take at once if it still runs and waits until its file is closed.
    void wait();
    // The outcome once the file is closed; none before.
    std::optional<Result> result() const;

private:
    struct Item {
        bool video = false;
        MediaFrame picture;
        std::vector<float> sound;
        double at = 0.0;
    };

    void run();
    bool endReached() const;  // with m_mutex held

    const QString m_path;
    const Format m_format;
    const double m_startAt;
    const Done m_done;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_items;
    int m_waitingPictures = 0;              // handed over and not yet written
    std::int64_t m_waitingPictureBytes = 0;
    std::int64_t m_dropped = 0;
    bool m_closed = false;          // nothing more is accepted
    std::optional<double> m_endAt;
    double m_endDeadline = 0.0;
    bool m_videoPassedEnd = false;
    bool m_audioPassedEnd = false;
    bool m_streamsEnded = false;
    std::optional<Result> m_result;

    std::thread m_thread;
};
