#include "ExportPipeline.h"

#include "CaptionImageOverlays.h"
#include "ExportAudio.h"
#include "ExportVideo.h"
#include "RenderSettings.h"

#include "InterfaceKit/FontRegistry.h"
#include "Platform/AtomicFile.h"
#include "Platform/Localization.h"
#include "Platform/Media/MediaOverlay.h"
#include "Platform/Media/MediaWriter.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QScopeGuard>
#include <QThreadPool>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <thread>

namespace StudioExporter {

namespace {

// The film's encoding at the highest quality the export offers: x264's or x265's balanced
// speed preset at a constant quality that leaves no visible loss.
constexpr const char* kFilmPreset = "medium";
constexpr int kH264Quality = 18;
constexpr int kHevcQuality = 20;
// Pictures made ahead of the encoder.
constexpr std::size_t kPicturesAhead = 8;
// The longest file name the file systems take, in bytes.
constexpr int kLongestFileName = 255;
constexpr int kLongestExtension = 16;

constexpr double kAfterPictureStage = 0.1;
constexpr double kAfterSoundStage = 0.3;
constexpr double kFilmInPlace = 1.0;

QString cancelledText() { return Localization::text(QStringLiteral("studio.export.error.cancelled")); }

void stopIfCancelled(const ExportMonitor& monitor) {
    if (monitor.isCancelled()) throw ExportError::failed(cancelledText());
}

ExportError fileFailure(int code, const QString& path) {
    return ExportError::failed(AtomicFile::Failure{code, path}.description());
}

// The film's place: the destination folder and the safe name inside it.
QString destinationOf(const QString& folder, const QString& fileName) {
    const QString name = safeFilmName(fileName);
    if (name.isEmpty()) throw ExportError::failed(Localization::text(QStringLiteral("studio.export.error.name")));
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir()) throw fileFailure(folderInfo.exists() ? ENOTDIR : ENOENT, folder);
    const QString base = QDir::cleanPath(folderInfo.absoluteFilePath());
    const QString path = base + QLatin1Char('/') + name;
    // A safe name has no separator, so this holds; checked all the same, as the film must never
    // land outside the chosen folder.
    if (QFileInfo(path).absolutePath() != base || QFileInfo(path).fileName() != name)
        throw ExportError::failed(Localization::text(QStringLiteral("studio.export.error.name")));
    return path;
}

// The film while it is written: a hidden file beside the destination, removed on every way
// out unless it was renamed over the destination.
class TemporaryFilm {
public:
    explicit TemporaryFilm(QString destination)
        : m_destination(std::move(destination)),
          m_path(QFileInfo(m_destination).absolutePath() + QStringLiteral("/.cadenzo-") +
                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mp4")) {
        const QByteArray name = QFile::encodeName(m_path);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) throw fileFailure(errno, m_destination);
        ::close(fd);
        m_created = true;
    }
    ~TemporaryFilm() {
        if (m_created) ::unlink(QFile::encodeName(m_path).constData());
    }
    TemporaryFilm(const TemporaryFilm&) = delete;
    TemporaryFilm& operator=(const TemporaryFilm&) = delete;

    QString path() const { return m_path; }

    // The complete film onto the disk, then in place of the destination.
    void commit() {
        const QByteArray from = QFile::encodeName(m_path);
        const QByteArray to = QFile::encodeName(m_destination);
        const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw fileFailure(errno, m_destination);
        int synced;
        do {
            synced = ::fdatasync(fd);
        } while (synced != 0 && errno == EINTR);
        const int syncError = errno;
        ::close(fd);
        if (synced != 0 && syncError != EINVAL) throw fileFailure(syncError, m_destination);
        if (::rename(from.constData(), to.constData()) != 0) throw fileFailure(errno, m_destination);
        m_created = false;
    }

private:
    QString m_destination;
    QString m_path;
    bool m_created = false;
};

// The film's pictures on their way from the thread that makes them to the encoder.
class PictureQueue {
public:
    // From the making thread: false once the encoder stopped taking pictures.
    bool push(MediaFrame picture) {
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [this] { return m_stopped || m_pictures.size() < kPicturesAhead; });
        if (m_stopped) return false;
        m_pictures.push_back(std::move(picture));
        m_ready.notify_one();
        return true;
    }
    void finish(std::exception_ptr error = nullptr) {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_error = std::move(error);
        m_ready.notify_all();
    }
    // From the encoder: the next picture; a null frame after the last. Rethrows what stopped
    // the making thread.
    MediaFrame pop() {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_pictures.empty() || m_finished; });
        if (!m_pictures.empty()) {
            MediaFrame picture = std::move(m_pictures.front());
            m_pictures.pop_front();
            m_space.notify_one();
            return picture;
        }
        if (m_error) std::rethrow_exception(m_error);
        return MediaFrame();
    }
    void stop() {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_pictures.clear();
        m_space.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_space;
    std::condition_variable m_ready;
    std::deque<MediaFrame> m_pictures;
    bool m_finished = false;
    bool m_stopped = false;
    std::exception_ptr m_error;
};

MediaVideoSettings filmVideo(ExportSettings::Codec codec, const RenderSettings& render) {
    MediaVideoSettings video;
    video.width = render.renderSize.width();
    video.height = render.renderSize.height();
    video.frameRateNumerator = render.framesPerSecond;
    video.frameRateDenominator = 1;
    const bool hevc = codec == ExportSettings::Codec::hevc;
    video.encoder = hevc ? QStringLiteral("libx265") : QStringLiteral("libx264");
    video.preset = QString::fromLatin1(kFilmPreset);
    video.quality = hevc ? kHevcQuality : kH264Quality;
    video.threads = 0;
    return video;
}

// Makes the pictures on a thread of their own (decoding, turning, cutting, scaling) and gives
// them their captions on another, while this thread encodes them with the sound laid in
// alongside.
void encodeFilm(FilmPictures& pictures, std::optional<CaptionTool> captions, const std::optional<SoundTrack>& sound,
                MediaWriter& writer, ExportMonitor& monitor, int framesPerSecond) {
    const std::int64_t frames = pictures.frameCount();
    PictureQueue made;   // the takes' pictures in the film's frame
    PictureQueue queue;  // with their captions, for the encoder
    std::jthread maker([&pictures, &made, &monitor, frames] {
        try {
            for (std::int64_t frame = 0; frame < frames && !monitor.isCancelled(); ++frame) {
                MediaFrame picture = pictures.next();
                if (picture.isNull() || !made.push(std::move(picture))) break;
            }
            made.finish();
        } catch (...) {
            made.finish(std::current_exception());
        }
    });
    std::jthread captioner([&pictures, &made, &queue, captions = std::move(captions)]() mutable {
        // However the captioner ends, the maker is not left waiting for room.
        const auto stopMaker = qScopeGuard([&made] { made.stop(); });
        try {
            std::optional<CaptionImageOverlays> overlays;
            if (captions) overlays.emplace(std::move(*captions));
            for (std::int64_t frame = 0;; ++frame) {
                MediaFrame picture = made.pop();
                if (picture.isNull()) break;
                if (overlays) {
                    const std::vector<const MediaOverlay*> shown = overlays->at(pictures.frameTime(frame));
                    if (!shown.empty()) {
                        MediaError error;
                        picture = MediaOverlay::drawn(picture, shown, &error);
                        if (picture.isNull()) throw ExportError::failed(error.message);
                    }
                }
                if (!queue.push(std::move(picture))) break;
            }
            queue.finish();
        } catch (...) {
            queue.finish(std::current_exception());
        }
    });
    // However this thread leaves, both stop before they are joined.
    const auto stopMaking = qScopeGuard([&queue, &made] {
        queue.stop();
        made.stop();
    });

    std::int64_t written = 0;
    std::int64_t soundWritten = 0;
    const auto writeSoundUntil = [&](std::int64_t end) {
        if (!sound) return;
        end = std::min<std::int64_t>(end, std::int64_t(sound->samples.size()));
        if (end <= soundWritten) return;
        MediaError error;
        if (!writer.writeAudio(sound->samples.data() + soundWritten, int(end - soundWritten), soundWritten, &error))
            throw ExportError::failed(error.message);
        soundWritten = end;
    };
    for (;;) {
        stopIfCancelled(monitor);
        const MediaFrame picture = queue.pop();
        if (picture.isNull()) break;
        MediaError error;
        if (!writer.writeVideo(picture, written, &error)) throw ExportError::failed(error.message);
        ++written;
        // The sound up to the end of this picture goes in beside it.
        writeSoundUntil(written * kSampleRate / framesPerSecond);
        monitor.reportEncoded(double(written) / double(frames));
    }
    stopIfCancelled(monitor);
    writeSoundUntil(std::numeric_limits<std::int64_t>::max());
}

}  // namespace

void ExportMonitor::reportStage(double fraction) {
    std::lock_guard lock(m_mutex);
    m_stages.push_back(fraction);
}

std::vector<double> ExportMonitor::takeStages() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_stages, {});
}

ProgressPoll::ProgressPoll(std::shared_ptr<ExportMonitor> monitor, std::function<void(double)> progress, QObject* parent)
    : QObject(parent), m_monitor(std::move(monitor)), m_progress(std::move(progress)) {
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ProgressPoll::pollProgress);
}

void ProgressPoll::start() {
    pollProgress();
    m_timer.start();
}

void ProgressPoll::stop() { m_timer.stop(); }

void ProgressPoll::pollProgress() {
    for (const double stage : m_monitor->takeStages()) {
        deliver(stage);
        m_encoding = stage >= kAfterSoundStage && stage < kFilmInPlace;
    }
    if (m_encoding) deliver(kAfterSoundStage + (kFilmInPlace - kAfterSoundStage) * m_monitor->encoded());
}

void ProgressPoll::deliver(double fraction) {
    if (fraction < m_last) return;
    m_last = fraction;
    if (m_progress) m_progress(fraction);
}

QString safeFilmName(const QString& name) {
    QString safe;
    safe.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        if (c == U'/' || c == U'\\') safe += QLatin1Char('-');
        else if (QChar::category(c) != QChar::Other_Control) safe += QString::fromUcs4(&c, 1);
    }
    qsizetype first = 0;
    while (first < safe.size() && (safe[first] == u'.' || safe[first].isSpace())) ++first;
    safe.remove(0, first);
    // Too long: characters come off the end of the name before its extension (an
    // "extension" too long to be one is part of the name).
    const qsizetype dot = safe.lastIndexOf(u'.');
    QString extension = dot > 0 ? safe.mid(dot) : QString();
    if (extension.toUtf8().size() > kLongestExtension) extension.clear();
    QString stem = safe.left(safe.size() - extension.size());
    while (!stem.isEmpty() && (stem + extension).toUtf8().size() > kLongestFileName)
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    return stem + extension;
}

Result exportFilm(const RecordingProject& project, const ProjectStore& store, const QString& folder,
                  const QString& fileName, std::optional<Framing::Aspect> aspect, const QList<Caption>& captions,
                  ExportMonitor& monitor) {
    const QString destination = destinationOf(folder, fileName);
    stopIfCancelled(monitor);
    const std::vector<Segment> film = segments(project, store);
    if (film.empty()) throw ExportError::nothingToExport();
    VideoStage stage = videoStage(film);
    const double duration = stage.totalSeconds();
    monitor.reportStage(kAfterPictureStage);
    stopIfCancelled(monitor);

    ProcessedAudio sound = processAudio(film, stage.durations, project.exportSettings);
    const TemporarySoundFile soundFile;
    writeCAF(sound.samples, soundFile.path());
    const std::optional<SoundTrack> soundTrackSamples = soundTrack(soundFile.path(), duration);
    std::vector<float>().swap(sound.samples);  // the track holds its own copy
    monitor.reportStage(kAfterSoundStage);
    stopIfCancelled(monitor);

    Framing framing = project.framing;
    framing.aspect = effectiveAspect(project, aspect);
    const RenderSettings render = renderSettings(project, aspect, stage.geometry.front());
    std::optional<CaptionTool> tool;
    if (project.exportSettings.captionStyle != ExportSettings::CaptionStyle::none && !captions.isEmpty())
        tool = captionTool(render.renderSize, captions, framing.aspect, project.exportSettings.captionStyle);
    FilmPictures pictures(film, std::move(stage), framing, render);

    TemporaryFilm temporary(destination);
    {
        MediaWriter::Options options;
        options.indexAtFront = true;
        const auto writer = MediaWriter::create(
            temporary.path(), filmVideo(project.exportSettings.codec, render),
            soundTrackSamples ? std::optional(soundTrackSamples->settings) : std::nullopt, options);
        if (!writer) throw ExportError::failed(QStringLiteral("export session"));
        encodeFilm(pictures, std::move(tool), soundTrackSamples, *writer, monitor, render.framesPerSecond);
        MediaError error;
        if (!writer->finish(&error)) throw ExportError::failed(error.message);
    }
    stopIfCancelled(monitor);
    temporary.commit();
    monitor.reportStage(kFilmInPlace);
    const std::vector<float> written = readAudio(destination, 0.0, std::nullopt);
    return Result{destination, duration, render.renderSize, sound.before, written.empty() ? sound.after : measure(written)};
}

QCoro::Task<Result> exportFilm(RecordingProject project, ProjectStore store, QString folder, QString fileName,
                               std::optional<Framing::Aspect> aspect, QList<Caption> captions,
                               std::function<void(double)> progress, std::shared_ptr<ExportMonitor> monitor) {
    if (!monitor) monitor = std::make_shared<ExportMonitor>();
    // The application's faces are made known on this thread before the captions use them.
    FontRegistry::registered();
    struct Outcome {
        std::optional<Result> result;
        std::exception_ptr error;
    };
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    ProgressPoll poll(monitor, std::move(progress));
    // A caller that drops the task before the film is written no longer wants it.
    auto abandoned = qScopeGuard([monitor] { monitor->cancel(); });
    QThreadPool::globalInstance()->start([promise, monitor, project = std::move(project), store = std::move(store),
                                          folder = std::move(folder), fileName = std::move(fileName), aspect,
                                          captions = std::move(captions)] {
        Outcome outcome;
        try {
            outcome.result = exportFilm(project, store, folder, fileName, aspect, captions, *monitor);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    poll.start();
    Outcome outcome = co_await future;
    abandoned.dismiss();
    if (outcome.error) {
        poll.stop();
        std::rethrow_exception(outcome.error);
    }
    poll.pollProgress();  // the film is in place: 1.0
    poll.stop();
    co_return std::move(*outcome.result);
}

}  // namespace StudioExporter
