/*
 * Fills two bounded queues, one of pictures and one of sound samples, from two worker threads that
 * idle until start() is called. Each start() raises a generation number, empties both queues and
 * wakes the workers, which drop work begun under an older number and walk the film's pieces again
 * from the new time. The reading side takes from the queues, which makes room and wakes a worker
 * waiting to push. Queues, done flags and the failure are shared under one mutex, with one
 * condition variable for every kind of change.
 */
#include "FilmDecoder.h"

#include "Platform/Media/MediaImage.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/MediaSamples.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// Times closer than this are the same moment (presentation times are exact fractions).
constexpr double kSameTime = 1e-6;

// A piece plays at its file's own speed, so its length on the film equals its source length: film
// start 4 with source 10 to 12.5 ends at 6.5.
double pieceEnd(const StudioExporter::PreviewItem::Piece& piece) {
    return piece.filmStart + (piece.sourceEnd - piece.sourceStart);
}

// Moments are rounded, not lengths, so a piece's end and the next one's start at the same time
// give the same sample and rounding never adds up along the film.
std::int64_t sampleAt(double seconds) { return std::llround(seconds * double(FilmDecoder::kSampleRate)); }

}  // namespace

FilmDecoder::FilmDecoder(StudioExporter::PreviewItem item, Options options)
    : m_item(std::move(item)), m_options(options) {
    // Both workers begin with generation 0, the counter's initial value, so they sleep in
    // awaitRequest() until the first start().
    m_pictureThread = std::thread([this] { decodePictures(); });
    m_soundThread = std::thread([this] { decodeSound(); });
}

FilmDecoder::~FilmDecoder() {
    {
        // Set under the mutex so that a worker between testing its condition and falling asleep
        // cannot miss the wake-up; the joins below would then never return.
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_pictureThread.join();
    m_soundThread.join();
}

void FilmDecoder::start(double filmSeconds) {
    {
        std::lock_guard lock(m_mutex);
        // Raising the generation and emptying the queues happen under one lock. A push tests its
        // generation under the same lock, so nothing from the previous run can land in the emptied
        // queues.
        ++m_generation;
        m_from = std::isfinite(filmSeconds) ? std::clamp(filmSeconds, 0.0, m_item.durationSeconds) : 0.0;
        m_pictures.clear();
        m_sound.clear();
        m_picturesDone = false;
        m_soundDone = false;
        m_failure.reset();
    }
    m_changed.notify_all();
}

double FilmDecoder::startSeconds() const {
    std::lock_guard lock(m_mutex);
    return m_from;
}

std::optional<FilmDecoder::Picture> FilmDecoder::nextPicture() const {
    std::lock_guard lock(m_mutex);
    if (m_pictures.empty()) return std::nullopt;
    return m_pictures.front();
}

std::optional<FilmDecoder::Failure> FilmDecoder::failure() const {
    std::lock_guard lock(m_mutex);
    return m_failure;
}

void FilmDecoder::fail(const QString& url, double filmSeconds, const MediaError& error, std::uint64_t generation) {
    std::lock_guard lock(m_mutex);
    // Both workers report here in no fixed order, so the earliest film time wins: a picture
    // failure at 3.0 s replaces a sound failure at 7.2 s, not the reverse.
    if (!current(generation) || (m_failure && m_failure->filmSeconds <= filmSeconds)) return;
    m_failure = Failure{url, filmSeconds, error};
}

bool FilmDecoder::takePicture(Picture* picture) {
    {
        std::lock_guard lock(m_mutex);
        if (m_pictures.empty()) return false;
        if (picture) *picture = std::move(m_pictures.front());
        m_pictures.pop_front();
    }
    m_changed.notify_all();
    return true;
}

bool FilmDecoder::picturesEnded() const {
    std::lock_guard lock(m_mutex);
    // The flag alone is not enough: the worker sets it while its last pictures may still be
    // waiting in the queue.
    return m_picturesDone && m_pictures.empty();
}

std::size_t FilmDecoder::readSound(float* samples, std::size_t frames) {
    std::size_t count = 0;
    {
        std::lock_guard lock(m_mutex);
        // A short or zero count only means the worker is behind, and the rest of the caller's
        // buffer stays untouched; soundEnded() tells the real end.
        count = std::min(frames, m_sound.size());
        std::copy_n(m_sound.begin(), count, samples);
        m_sound.erase(m_sound.begin(), m_sound.begin() + std::ptrdiff_t(count));
    }
    if (count > 0) m_changed.notify_all();
    return count;
}

std::size_t FilmDecoder::soundAvailable() const {
    std::lock_guard lock(m_mutex);
    return m_sound.size();
}

bool FilmDecoder::soundEnded() const {
    std::lock_guard lock(m_mutex);
    return m_soundDone && m_sound.empty();
}

QImage FilmDecoder::upright(const QImage& image) const {
    if (image.isNull() || m_item.rotationDegrees == 0) return image;
    return image.transformed(QTransform().rotate(m_item.rotationDegrees));
}

bool FilmDecoder::pushPicture(Picture picture, std::uint64_t generation) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        // At least one picture is let in even if the option is zero or less, as otherwise the
        // worker would wait here until the next start() or the destructor.
        return !current(generation) || int(m_pictures.size()) < std::max(1, m_options.picturesAhead);
    });
    if (!current(generation)) return false;
    m_pictures.push_back(std::move(picture));
    return true;
}

bool FilmDecoder::pushSound(const float* samples, std::size_t count, std::uint64_t generation) {
    const auto room = std::size_t(std::max<std::int64_t>(1, sampleAt(m_options.soundAheadSeconds)));
    std::size_t done = 0;
    while (done < count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !current(generation) || m_sound.size() < room; });
        if (!current(generation)) return false;
        // A block goes in by parts as room appears: with room for 48000 and 47500 waiting, a block
        // of 1024 puts in 500 now and 524 after later reads. The wait guarantees the subtraction
        // stays above zero.
        const std::size_t part = std::min(count - done, room - m_sound.size());
        if (samples) m_sound.insert(m_sound.end(), samples + done, samples + done + part);
        else m_sound.insert(m_sound.end(), part, 0.0f);
        done += part;
    }
    return true;
}

bool FilmDecoder::pushSilence(std::int64_t count, std::uint64_t generation) {
    // A zero or negative count means there is no gap to fill and counts as success.
    return count <= 0 || pushSound(nullptr, std::size_t(count), generation);
}

bool FilmDecoder::awaitRequest(std::uint64_t& generation, double& from) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_quit || m_generation != generation; });
    if (m_quit) return false;
    // Number and start time are copied under one lock so they belong together; several quick
    // start() calls collapse into the latest.
    generation = m_generation;
    from = m_from;
    return true;
}

void FilmDecoder::decodePictures() {
    std::uint64_t generation = 0;
    double from = 0.0;
    while (awaitRequest(generation, from)) {
        for (const Piece& piece : m_item.video) {
            if (!current(generation)) break;
            // At the film's end its last picture stays on screen.
            const bool last = &piece == &m_item.video.back();
            if (pieceEnd(piece) <= from + kSameTime && !last) continue;
            picturesOfPiece(piece, std::max(from, piece.filmStart), generation);
        }
        std::lock_guard lock(m_mutex);
        // A start() that came in meanwhile has reset the flag for its own run, so a superseded
        // pass must not set it.
        if (current(generation)) m_picturesDone = true;
    }
}

void FilmDecoder::picturesOfPiece(const Piece& piece, double from, std::uint64_t generation) {
    MediaInput::Options options;
    options.audio = false;
    options.videoThreads = 2;  // few threads: each holds a picture back before the first comes out
    const int side = std::max(m_options.pictureBounds.width(), m_options.pictureBounds.height());
    options.pictureBounds = QSize(side, side);  // either side may be the long one once turned
    MediaError openError;
    const auto input = MediaInput::open(MediaInputSpec{QString(), piece.url, {}}, options, &openError);
    // A file that is gone or cannot be read is a failure from its stretch on.
    if (!input) return fail(piece.url, from, openError, generation);
    if (!input->video()) return;
    const double frameRate = input->video()->frameRate;
    const double step = frameRate > 0.0 ? 1.0 / frameRate : 1.0 / 30.0;
    // With source 5 to 8 placed at film time 10, starting at 11 seeks to 6. Staying just short of
    // the piece's end lets a start at the film's end still find the last picture, since pictures
    // at the end are refused below.
    const double target = std::min(piece.sourceStart + (from - piece.filmStart), piece.sourceEnd - 2 * kSameTime);
    if (target > 0.0) input->seek(target);  // when it cannot, reading from the start gets there too

    QSize bounds = m_options.pictureBounds;
    // Scaling comes before turning, so for a quarter turn the bounds are swapped: fitted into 720
    // by 1280, the turned picture fits 1280 by 720.
    if (m_item.rotationDegrees % 180 != 0) bounds.transpose();
    MediaImageScaler scaler;
    auto push = [&](const MediaFrame& frame, double source, double film) {
        return pushPicture(Picture{upright(scaler.toImage(frame, bounds)), film, piece.url, source}, generation);
    };

    // The picture on screen at the target is the last one that starts at or before it.
    std::optional<MediaFrame> due;
    double dueSource = 0.0;
    double last = std::nan("");
    for (;;) {
        if (!current(generation)) return;
        MediaError error;
        const MediaFrame frame = input->read(&error);
        if (frame.isNull()) {
            if (!error.isEnd())
                fail(piece.url, std::isfinite(last) ? std::max(from, piece.filmStart + (last - piece.sourceStart)) : from,
                     error, generation);
            break;
        }
        double source = frame.timeSeconds();
        // A picture without a time stamp is put one frame after the previous one, or at the
        // piece's start if it is the first.
        if (!std::isfinite(source)) source = std::isfinite(last) ? last + step : piece.sourceStart;
        last = source;
        if (source >= piece.sourceEnd - kSameTime) break;
        // Candidates replace one another unconverted. With target 6.0 and pictures at 5.96, 6.0
        // and 6.04, the one at 6.0 is pushed when 6.04 arrives, stamped with the start time rather
        // than its own.
        if (source <= target + kSameTime) {
            due = frame;
            dueSource = source;
            continue;
        }
        if (due) {
            if (!push(*due, dueSource, from)) return;
            due.reset();
        }
        if (!push(frame, source, piece.filmStart + (source - piece.sourceStart))) return;
    }
    // Reached with a picture in hand when nothing later in the piece followed it.
    if (due) push(*due, dueSource, from);
}

void FilmDecoder::decodeSound() {
    std::uint64_t generation = 0;
    double from = 0.0;
    while (awaitRequest(generation, from)) {
        std::int64_t position = sampleAt(from);
        for (const Piece& piece : m_item.sound) {
            if (!current(generation)) break;
            if (sampleAt(pieceEnd(piece)) <= position) continue;
            if (!pushSilence(sampleAt(piece.filmStart) - position, generation)) break;
            // From here soundOfPiece() advances the position past what it queued. If a piece
            // ending at 5.0 s yields sound only to 4.8 s, the next silence, before a piece or at
            // the film's end, covers the missing 9600 samples.
            position = std::max(position, sampleAt(piece.filmStart));
            soundOfPiece(piece, position, generation);
        }
        if (!pushSilence(sampleAt(m_item.durationSeconds) - position, generation)) continue;
        std::lock_guard lock(m_mutex);
        if (current(generation)) m_soundDone = true;
    }
}

void FilmDecoder::soundOfPiece(const Piece& piece, std::int64_t& position, std::uint64_t generation) {
    MediaInput::Options options;
    options.video = false;
    MediaError openError;
    const auto input = MediaInput::open(MediaInputSpec{QString(), piece.url, {}}, options, &openError);
    if (!input) return fail(piece.url, double(position) / kSampleRate, openError, generation);
    if (!input->audio()) return;  // heard as silence
    const std::int64_t end = sampleAt(pieceEnd(piece));
    const double sourceFrom = piece.sourceStart + (double(position) / kSampleRate - piece.filmStart);
    if (sourceFrom > 0.0) input->seek(sourceFrom);

    // The first block is placed by its time stamp, the rest follow it without gaps (as the
    // exporter's sound reader does), so a block that begins before the position is cut.
    MediaSampleConverter converter(kSampleRate, 1);
    std::vector<float> block;
    std::int64_t at = position;
    bool placed = false;
    auto take = [&] {
        // Cuts the block to what is still wanted: at position 48000, a block of 1024 samples
        // starting at 47500 loses its first 500 and moves the position to 48524. A block starting
        // late gets silence in front.
        const std::int64_t first = std::max(at, position);
        const std::int64_t last = std::min(at + std::int64_t(block.size()), end);
        bool ok = true;
        if (last > first) {
            ok = pushSilence(first - position, generation) &&
                 pushSound(block.data() + (first - at), std::size_t(last - first), generation);
            position = last;
        }
        at += std::int64_t(block.size());
        block.clear();
        return ok;
    };
    while (position < end && at < end) {
        if (!current(generation)) return;
        MediaError error;
        const MediaFrame frame = input->read(&error);
        if (frame.isNull()) {
            if (!error.isEnd()) return fail(piece.url, double(position) / kSampleRate, error, generation);
            break;
        }
        if (!placed) {
            placed = true;
            if (std::isfinite(frame.timeSeconds())) at = sampleAt(piece.filmStart + (frame.timeSeconds() - piece.sourceStart));
        }
        MediaError refusal;
        if (!converter.convert(frame, block, &refusal))
            return fail(piece.url, double(position) / kSampleRate, refusal, generation);
        if (!take()) return;
    }
    // The converter may still hold the last samples back; they are drawn out and cut at the
    // piece's end like any block.
    if (position < end) {
        converter.flush(block);
        take();
    }
}
