#pragma once

#include "FilmDecoder.h"
#include "StudioExporter.h"

#include "Platform/Clock.h"
#include "Platform/SoundOutput.h"

#include <QImage>
#include <QObject>
#include <QSize>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// Plays a film of segments (a preview, or one whole take file) as one time line: pictures on a
// view, sound through the system's output. The sound leads: while it plays, the film's time is
// how much of it the device has played, and the pictures follow that time; a film without
// sound, or a system without an output device, runs on the clock instead. Seeks land anywhere,
// across segments, on the picture due at that time. A file that is gone or fails to read stops
// the playing where its stretch begins, with failed(); one that fails midway (its sound turns to
// a rate the studio does not read, say) stops it there. Main thread only.
class SegmentPlayer final : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<Clock> clock;                              // default: the system clock
        std::function<std::unique_ptr<SoundOutput>()> soundOutput;  // default: the system's output
        FilmDecoder::Options decoding;
        // The device tells its position in steps; between two of them the time runs on the
        // clock by at most this much, so pictures do not come in bursts.
        double soundSmoothingSeconds = 0.03;
    };

    using ObserverToken = int;

    // How often the player looks at the time and the decoded pictures while it runs.
    static constexpr double kTickSeconds = 1.0 / 120.0;
    // Decoded sound the player waits for before the clock starts.
    static constexpr double kPrerollSeconds = 0.3;

    explicit SegmentPlayer(QObject* parent = nullptr);
    explicit SegmentPlayer(Services services, QObject* parent = nullptr);
    ~SegmentPlayer() override;

    // The film of one file from its start to its end, picture and sound as the file has them;
    // none when it cannot be read.
    static std::optional<StudioExporter::PreviewItem> wholeFile(const QString& path);

    // Puts in a new film (none empties the player), paused at its start.
    void replaceCurrentItem(std::optional<StudioExporter::PreviewItem> item);
    bool hasItem() const { return m_decoder != nullptr; }
    const StudioExporter::PreviewItem* item() const;

    void play();
    void pause();
    // Wants to play (it may still be waiting for its first picture and sound).
    bool isPlaying() const { return m_playing; }
    // Moves to `seconds` on the film's line (kept within it) and shows the picture due there.
    void seek(double seconds);

    double currentTime() const;
    double duration() const;

    // The picture due at the current time, upright; null before the first one is decoded.
    const QImage& picture() const { return m_picture; }
    // Where the picture shown came from and when it is due on the film's line.
    const std::optional<FilmDecoder::Picture>& shownPicture() const { return m_shown; }
    // Pictures shown, and pictures decoded but never shown because a later one was due.
    qint64 shownFrames() const { return m_shownCount; }
    qint64 droppedFrames() const { return m_droppedCount; }

    // `observer` is called with the current time every `intervalSeconds` while playing, and
    // at once after a seek, a pause or a new film. Remove it with the token before whatever it
    // touches goes away.
    ObserverToken addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> observer);
    void removeTimeObserver(ObserverToken token);
    int observerCount() const { return int(m_observers.size()); }

    // The sound runs on the output device (not on the clock).
    bool soundLeads() const { return m_sound != nullptr; }

signals:
    void pictureChanged();
    void playingChanged();
    void itemChanged();
    // Playing stopped at the time of the film where `url` could not be read, for the media
    // layer's reason `error`.
    void failed(const QString& url, const MediaError& error);

private:
    struct Observer {
        double interval = 0.05;
        double lastReported = -1.0;
        std::function<void(double)> call;
    };

    void tick();
    void schedule();
    void restartDecoder();
    void startRunning();
    void stopRunning();
    void showDue(double time);
    void report(bool force);
    void pullSound(float* samples, std::size_t frames);
    void setPlaying(bool playing);

    Services m_services;
    std::unique_ptr<FilmDecoder> m_decoder;
    std::unique_ptr<Clock::Timer> m_timer;
    std::unique_ptr<Clock::Timer> m_spentTimer;  // the one that fired last, kept until the next
    std::unique_ptr<SoundOutput> m_sound;

    bool m_playing = false;
    bool m_running = false;       // the time moves (after the preroll)
    bool m_awaitingPicture = false;
    bool m_decoderFresh = false;  // the decoder starts where the time stands, nothing taken yet
    double m_base = 0.0;          // film time where the time last started or stopped
    double m_clockStart = 0.0;    // clock time when it started (running on the clock)
    double m_stalledSeconds = 0.0;  // silence the device played while the sound was not ready
    mutable double m_lastTime = 0.0;
    mutable double m_lastSoundPlayed = -1.0;
    mutable double m_lastSoundChange = 0.0;

    QImage m_picture;
    std::optional<FilmDecoder::Picture> m_shown;
    qint64 m_shownCount = 0;
    qint64 m_droppedCount = 0;

    std::map<ObserverToken, Observer> m_observers;
    ObserverToken m_nextToken = 1;
};
