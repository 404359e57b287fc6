// The film's segments, the sound reader, auto-trim's speech bounds and the preview.

#include "StudioExporter.h"

#include "PoolTask.h"

#include "Platform/Media/MediaInput.h"
#include "Platform/Media/MediaProbe.h"
#include "Platform/Media/MediaSamples.h"

#include <QCoroFuture>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>

namespace StudioExporter {

namespace {

// Auto-trim works on 20 ms frames of 48 kHz sound.
constexpr std::size_t kFrameSamples = 960;
constexpr double kFrameSeconds = 0.02;
// Sound of at most 60 ms is too short to tell speech from silence.
constexpr std::size_t kShortestAnalysed = 2880;
constexpr double kLevelFloor = 1e-7;
constexpr double kSpeechAboveNoiseDb = 18.0;
constexpr double kSpeechLeastDb = -60.0;
// Segments of this length or shorter are left out of the film.
constexpr double kShortestSegmentSeconds = 0.1;
// The time line of the film's picture counts in these steps per second.
constexpr double kFilmTimescale = 600.0;
// The most samples at 48 kHz one byte of a take file makes: speech at 12 kbit/s, the most
// frugal a recorder keeps it, makes 32.
constexpr std::int64_t kSamplesPerFileByte = 32;

std::int64_t sampleIndex(double seconds) { return std::llround(seconds * double(kSampleRate)); }

MediaInfo probe(const QString& path) {
    MediaError error;
    std::optional<MediaInfo> info = probeMedia(path, &error);
    if (!info) throw MediaFailure(path, error);
    return std::move(*info);
}

}  // namespace

std::vector<Segment> segments(const RecordingProject& project, const ProjectStore& store) {
    std::vector<Segment> result;
    double filmSeconds = 0.0;
    const ExportSettings& settings = project.exportSettings;
    for (const RecordingStep& step : project.steps) {
        const Take* take = step.selectedTake();
        if (!take) continue;
        const bool whole = !take->subclips.isEmpty();
        const QStringList files = whole ? take->subclips : QStringList{take->file};
        for (const QString& file : files) {
            const std::optional<QString> path = store.filePath(project.id, file);
            if (!path) {
                throw MediaFailure(store.projectFolder(project.id) + QLatin1Char('/') + file,
                                   MediaError::described(QStringLiteral("the file lies outside its project folder")));
            }
            const double duration = probe(*path).durationSeconds;
            if (duration > kLongestFilmSeconds) throw ExportError::takeTooLong(*path);
            double start = 0.0;
            double end = duration;
            if (!whole) {
                start = take->trimIn;
                end = std::min(duration, take->trimOut.value_or(duration));
            }
            if (settings.autoTrim) {
                try {
                    if (const auto speech = speechBounds(*path, settings.padding)) {
                        start = std::max(speech->start, start);
                        end = std::min(speech->end, end);
                    }
                } catch (const MediaFailure&) {
                    // Sound that cannot be read leaves the take within its trims.
                }
            }
            if (end - start > kShortestSegmentSeconds) {
                result.push_back(Segment{*path, start, end});
                filmSeconds += end - start;
                if (filmSeconds > kLongestFilmSeconds) throw ExportError::filmTooLong();
            }
        }
    }
    return result;
}

std::vector<float> readAudio(const QString& path, double startSeconds, std::optional<double> endSeconds) {
    MediaInput::Options options;
    options.video = false;
    MediaError error;
    const auto input = MediaInput::open(MediaInputSpec{QString(), path, {}}, options, &error);
    if (!input) throw MediaFailure(path, error);
    if (!input->audio()) return {};

    // Without an end, the file's own length, or the longest film when it states none.
    const double fileSeconds = input->durationSeconds();
    const std::int64_t first = std::max<std::int64_t>(0, sampleIndex(startSeconds));
    const double end = endSeconds && std::isfinite(*endSeconds)
                           ? *endSeconds
                           : (fileSeconds > 0.0 ? std::min(fileSeconds, kLongestFilmSeconds) : kLongestFilmSeconds);
    const std::int64_t last = sampleIndex(end);
    std::vector<float> result;
    if (!(last > first)) return result;
    // Room for the range up front (a list of minutes of sound that grows step by step costs a
    // third more to read), as far as the file could hold it: its header alone may claim hours.
    const std::int64_t holdable = QFileInfo(path).size() * kSamplesPerFileByte;
    result.reserve(std::size_t(std::min(last - first, holdable)));

    // The first block is placed by its time stamp; the rest follow it without gaps. Sound
    // before the start (an encoder's lead-in stamped before zero) is dropped, sound that
    // begins late is preceded by silence.
    MediaSampleConverter converter(kSampleRate, 1);
    std::vector<float> block;
    std::int64_t position = 0;
    bool placed = false;
    auto take = [&] {
        const std::int64_t from = std::max(position, first);
        const std::int64_t to = std::min(position + std::int64_t(block.size()), last);
        if (to > from) {
            result.resize(std::size_t(from - first), 0.0f);
            result.insert(result.end(), block.begin() + (from - position), block.begin() + (to - position));
        }
        position += std::int64_t(block.size());
        block.clear();
    };
    while (position < last) {
        const MediaFrame frame = input->read();
        if (frame.isNull()) break;  // the end, or a read error that ends the sound early
        if (!placed) {
            placed = true;
            if (std::isfinite(frame.timeSeconds())) position = sampleIndex(frame.timeSeconds());
        }
        if (!converter.convert(frame, block, &error)) throw MediaFailure(path, error);
        take();
    }
    if (position < last) {
        converter.flush(block);
        take();
    }
    // A file that held far less than the room made gives the rest back.
    if (result.capacity() / 2 > result.size()) result.shrink_to_fit();
    return result;
}

SpeechBounds speechBounds(const std::vector<float>& samples, double paddingSeconds) {
    const std::size_t count = samples.size();
    const double length = double(count) / double(kSampleRate);
    if (count <= kShortestAnalysed) return {0.0, length};
    const double padding = std::isfinite(paddingSeconds) ? std::max(paddingSeconds, 0.0) : 0.0;

    // A frame that would end at or past the last sample is not analysed.
    std::vector<double> levels;
    levels.reserve(count / kFrameSamples);
    for (std::size_t start = 0; start + kFrameSamples < count; start += kFrameSamples) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + kFrameSamples; ++i) sum += double(samples[i]) * samples[i];
        const double rms = std::sqrt(sum / double(kFrameSamples));
        levels.push_back(20.0 * std::log10(std::max(rms, kLevelFloor)));
    }
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double noiseFloor = sorted[sorted.size() / 10];
    const double threshold = std::max(noiseFloor + kSpeechAboveNoiseDb, kSpeechLeastDb);

    const auto loud = [threshold](double level) { return level > threshold; };
    const auto first = std::find_if(levels.begin(), levels.end(), loud);
    if (first == levels.end()) return {0.0, length};
    const auto last = std::find_if(levels.rbegin(), levels.rend(), loud);
    const double firstFrame = double(first - levels.begin());
    const double lastFrame = double(levels.rend() - last - 1);
    return {std::max(firstFrame * kFrameSeconds - padding, 0.0),
            std::min((lastFrame + 1.0) * kFrameSeconds + padding, length)};
}

std::optional<SpeechBounds> speechBounds(const QString& path, double paddingSeconds) {
    const std::vector<float> samples = readAudio(path, 0.0, std::nullopt);
    if (samples.empty()) return std::nullopt;
    return speechBounds(samples, paddingSeconds);
}

PreviewItem previewItem(const std::vector<Segment>& segments) {
    PreviewItem item;
    std::int64_t cursor = 0;  // in 1/600 s
    for (const Segment& segment : segments) {
        const std::int64_t from = std::llround(segment.start * kFilmTimescale);
        const std::int64_t to = std::llround(segment.end * kFilmTimescale);
        const double start = double(from) / kFilmTimescale;
        const double end = double(to) / kFilmTimescale;
        const double at = double(cursor) / kFilmTimescale;
        const MediaInfo info = probe(segment.url);
        if (const MediaStreamInfo* video = info.firstVideo()) {
            item.video.push_back({segment.url, start, end, at});
            if (cursor == 0) item.rotationDegrees = video->rotationDegrees;
        }
        if (const MediaStreamInfo* sound = info.firstAudio()) {
            const double soundStart = sound->startSeconds;
            const double soundEnd =
                soundStart + (sound->durationSeconds > 0.0 ? sound->durationSeconds : info.durationSeconds);
            const double heardFrom = std::max(start, soundStart);
            const double heardUntil = std::min(end, soundEnd);
            // Sound that begins after the segment does keeps its place against the picture.
            if (heardUntil > heardFrom) item.sound.push_back({segment.url, heardFrom, heardUntil, at + (heardFrom - start)});
        }
        cursor += to - from;
    }
    item.durationSeconds = double(cursor) / kFilmTimescale;
    return item;
}

QCoro::Task<std::vector<Segment>> segmentsInBackground(RecordingProject project, ProjectStore store) {
    auto work = onThreadPool([project = std::move(project), store = std::move(store)] { return segments(project, store); });
    co_return co_await work;
}

QCoro::Task<PreviewItem> previewItem(RecordingProject project, ProjectStore store) {
    auto work = onThreadPool([project = std::move(project), store = std::move(store)] {
        const std::vector<Segment> film = segments(project, store);
        if (film.empty()) throw ExportError::nothingToExport();
        return previewItem(film);
    });
    co_return co_await work;
}

}  // namespace StudioExporter
