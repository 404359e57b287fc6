/*
 * Plays a film item by letting a repeating tick show the pictures that FilmDecoder has ready.
 * Playing and running are separate: play() only states the wish, and time moves once tick() finds
 * enough picture and sound and calls startRunning. While running, currentTime() follows the sound
 * output, or the clock when there is none; otherwise the position rests in m_base. Seeking and
 * replacing the item stop the running first, then restart the decoder at m_base.
 */
#include "SegmentPlayer.h"

#include "Platform/Media/MediaProbe.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Times closer than this are the same moment.
constexpr double kSameTime = 1e-6;

}  // namespace

SegmentPlayer::SegmentPlayer(QObject* parent) : SegmentPlayer(Services(), parent) {}

// Services left empty are filled in here, because the other methods use the clock and the sound
// factory without checking them.
SegmentPlayer::SegmentPlayer(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {
    if (!m_services.clock) m_services.clock = systemClock();
    if (!m_services.soundOutput) m_services.soundOutput = [] { return makeSystemSoundOutput(); };
}

SegmentPlayer::~SegmentPlayer() {
    // The sound goes first: its callback reads m_decoder through this object.
    stopRunning();
    m_timer.reset();
    m_spentTimer.reset();
    m_decoder.reset();
}

std::optional<StudioExporter::PreviewItem> SegmentPlayer::wholeFile(const QString& path) {
    try {
        const std::optional<MediaInfo> info = probeMedia(path);
        // Written as a negated comparison so that a duration that is not a number is refused too.
        if (!info || !(info->durationSeconds > 0.0)) return std::nullopt;
        return StudioExporter::previewItem({StudioExporter::Segment{path, 0.0, info->durationSeconds}});
    } catch (const StudioExporter::MediaFailure&) {
        return std::nullopt;
    }
}

// The pointer leads into the decoder and is void once replaceCurrentItem is called.
const StudioExporter::PreviewItem* SegmentPlayer::item() const { return m_decoder ? &m_decoder->item() : nullptr; }

void SegmentPlayer::replaceCurrentItem(std::optional<StudioExporter::PreviewItem> item) {
    // Must precede the release of the decoder, which the sound callback reads and currentTime()
    // needs for the old duration.
    stopRunning();
    m_timer.reset();
    setPlaying(false);
    m_decoder.reset();
    m_picture = QImage();
    m_shown.reset();
    m_base = 0.0;
    m_lastTime = 0.0;
    m_awaitingPicture = false;
    if (item) {
        m_decoder = std::make_unique<FilmDecoder>(std::move(*item), m_services.decoding);
        restartDecoder();
    }
    emit itemChanged();
    emit pictureChanged();
    report(true);
}

double SegmentPlayer::duration() const { return m_decoder ? m_decoder->item().durationSeconds : 0.0; }

void SegmentPlayer::play() {
    if (!m_decoder || m_playing) return;
    // A film played to its end starts again from its beginning.
    if (m_base >= duration() - kSameTime) {
        m_base = 0.0;
        m_lastTime = 0.0;
        // The decoder may stand at the end after a seek there, so it has to be started again even
        // if it has not run yet.
        m_decoderFresh = false;
    }
    // After a seek or a new item the decoder already waits at m_base. After a pause it has run
    // ahead, so it is started anew from there.
    if (!m_decoderFresh) restartDecoder();
    setPlaying(true);
    schedule();
}

void SegmentPlayer::pause() {
    if (!m_playing) return;
    stopRunning();
    setPlaying(false);
    report(true);
}

// Leaves m_playing as it is: a playing film waits for the decoder and then goes on from the new
// place.
void SegmentPlayer::seek(double seconds) {
    if (!m_decoder) return;
    stopRunning();
    m_base = std::isfinite(seconds) ? std::clamp(seconds, 0.0, duration()) : 0.0;
    // currentTime() never returns less than m_lastTime, so without this line a seek from 8 back to
    // 2 would still read 8 once running.
    m_lastTime = m_base;
    restartDecoder();
    report(true);
}

double SegmentPlayer::currentTime() const {
    if (!m_running) return m_base;
    double time = m_base;
    const double now = m_services.clock->now();
    if (m_sound) {
        const double played = m_sound->playedSeconds();
        if (played != m_lastSoundPlayed) {
            m_lastSoundPlayed = played;
            m_lastSoundChange = now;
        }
        // The played count may move in steps; the clock fills the gaps, up to the smoothing limit.
        // Before any sound has been played nothing is added, so the film waits for the output to
        // begin.
        const double between =
            played > 0.0 ? std::clamp(now - m_lastSoundChange, 0.0, m_services.soundSmoothingSeconds) : 0.0;
        // From base 5, with 1.25 seconds played, 0.25 of them stalled, and 0.01 since the last
        // change, the time is 6.01, provided the smoothing limit allows 0.01.
        time += std::max(0.0, played - m_stalledSeconds) + between;
    } else {
        time += now - m_clockStart;
    }
    time = std::min(std::max(time, m_lastTime), duration());
    m_lastTime = time;
    return time;
}

SegmentPlayer::ObserverToken SegmentPlayer::addPeriodicTimeObserver(double intervalSeconds,
                                                                    std::function<void(double)> observer) {
    const ObserverToken token = m_nextToken++;
    // The negative last time marks an observer that has not been called, so the next report
    // reaches it whatever its interval.
    m_observers[token] = Observer{std::max(intervalSeconds, 0.001), -1.0, std::move(observer)};
    return token;
}

void SegmentPlayer::removeTimeObserver(ObserverToken token) { m_observers.erase(token); }

void SegmentPlayer::restartDecoder() {
    m_decoder->start(m_base);
    m_decoderFresh = true;
    // Keeps the ticks going while paused, until the picture at the new position is shown.
    m_awaitingPicture = true;
    schedule();
}

void SegmentPlayer::schedule() {
    // At most one timer is pending, and the chain ends by itself when the film is neither playing
    // nor waiting for a picture.
    if (m_timer || !m_decoder || !(m_playing || m_awaitingPicture)) return;
    m_timer = m_services.clock->schedule(kTickSeconds, [this] {
        // The timer that fires is kept until the next one fires: it must outlive its own call.
        m_spentTimer = std::move(m_timer);
        tick();
    });
}

void SegmentPlayer::tick() {
    if (!m_decoder) return;
    if (m_playing && !m_running) {
        // The time starts once the first picture and a little sound are ready.
        const bool pictureReady = m_decoder->item().video.empty() || m_decoder->nextPicture() || m_decoder->picturesEnded();
        const bool soundReady = m_decoder->soundEnded() ||
                                double(m_decoder->soundAvailable()) >= kPrerollSeconds * FilmDecoder::kSampleRate;
        if (pictureReady && soundReady) startRunning();
    }
    const double time = currentTime();
    showDue(time);
    const std::optional<FilmDecoder::Failure> failure = m_decoder->failure();
    // The decoder works ahead, so a failure at 12 seconds does not stop a film that is at 10; what
    // was decoded before it still plays.
    if (m_playing && failure && time >= failure->filmSeconds - kSameTime) {
        // No frozen picture over silence: the film stops where the file was needed.
        stopRunning();
        setPlaying(false);
        report(true);
        emit failed(failure->url, failure->error);
    } else if (m_running && time >= duration() - kSameTime) {
        stopRunning();
        // Sets the exact end, which play() recognises as the sign to start over.
        m_base = duration();
        setPlaying(false);
        report(true);
    } else {
        report(false);
    }
    schedule();
}

void SegmentPlayer::startRunning() {
    m_running = true;
    m_decoderFresh = false;
    // The counters are set before the output starts, because pullSound adds to the stalled time.
    m_stalledSeconds = 0.0;
    m_clockStart = m_services.clock->now();
    // No played count is negative, so the first reading registers as a change.
    m_lastSoundPlayed = -1.0;
    m_lastSoundChange = m_clockStart;
    if (!m_decoder->item().sound.empty()) {
        std::unique_ptr<SoundOutput> output = m_services.soundOutput();
        if (output && output->start(FilmDecoder::kSampleRate, [this](float* samples, std::size_t frames) {
                // If the output is missing or does not start, m_sound stays empty and the film
                // runs silently by the clock.
                pullSound(samples, frames);
            }))
            m_sound = std::move(output);
    }
}

void SegmentPlayer::stopRunning() {
    // The time is read while m_running and m_sound still hold; afterwards currentTime() would only
    // return the old base.
    if (m_running) m_base = currentTime();
    m_running = false;
    if (m_sound) {
        m_sound->stop();
        m_sound.reset();
    }
}

void SegmentPlayer::pullSound(float* samples, std::size_t frames) {
    if (!m_decoder) return;
    const std::size_t got = m_decoder->readSound(samples, frames);
    std::fill(samples + got, samples + frames, 0.0f);
    // Silence played while the sound is late does not move the film on.
    if (got < frames && !m_decoder->soundEnded())
        m_stalledSeconds += double(frames - got) / FilmDecoder::kSampleRate;
}

void SegmentPlayer::showDue(double time) {
    FilmDecoder::Picture picture;
    int taken = 0;
    // Takes every picture that is due but shows only the last: three taken at once count as one
    // shown and two dropped.
    while (const std::optional<FilmDecoder::Picture> next = m_decoder->nextPicture()) {
        if (next->filmSeconds > time + kSameTime) break;
        m_decoder->takePicture(&picture);
        ++taken;
    }
    if (taken > 0) {
        m_droppedCount += taken - 1;
        ++m_shownCount;
        m_picture = picture.image;
        m_shown = std::move(picture);
        m_awaitingPicture = false;
        emit pictureChanged();
    }
    // Without this, a paused film with no picture left to come would keep ticking.
    if (m_awaitingPicture && m_decoder->picturesEnded()) m_awaitingPicture = false;
}

void SegmentPlayer::report(bool force) {
    const double time = currentTime();
    // Observers may add or remove observers while being called, so the loop runs over a copy of
    // the tokens and looks each one up again.
    std::vector<ObserverToken> tokens;
    for (const auto& entry : m_observers) tokens.push_back(entry.first);
    for (const ObserverToken token : tokens) {
        const auto found = m_observers.find(token);
        if (found == m_observers.end()) continue;  // an earlier observer removed it
        Observer& observer = found->second;
        if (!force && observer.lastReported >= 0.0 && std::abs(time - observer.lastReported) < observer.interval - kSameTime)
            continue;
        observer.lastReported = time;
        // The function is copied because an observer that removes itself would otherwise destroy
        // it during its own call.
        const auto call = observer.call;
        call(time);
    }
}

void SegmentPlayer::setPlaying(bool playing) {
    if (m_playing == playing) return;
    m_playing = playing;
    emit playingChanged();
}
