#include "ExportVideo.h"

#include "Platform/Media/MediaInput.h"
#include "Platform/Media/MediaPictureTransform.h"
#include "Platform/Media/MediaProbe.h"

#include <cmath>

namespace StudioExporter {

namespace {

// A take picture stamped this little after a frame's moment still counts as on display then
// (time stamps are rounded to their stream's time base).
constexpr double kTimeTolerance = 0.001;
// Reading a stretch that starts later than this seeks to it instead of decoding up to it.
constexpr double kSeekFrom = 0.5;

}  // namespace

VideoStage videoStage(const std::vector<Segment>& segments) {
    VideoStage stage;
    for (const Segment& segment : segments) {
        MediaError error;
        const std::optional<MediaInfo> info = probeMedia(segment.url, &error);
        if (!info) throw MediaFailure(segment.url, error);
        const MediaStreamInfo* video = info->firstVideo();
        if (!video) throw ExportError::noVideo();
        const std::int64_t from = filmTicks(segment.start);
        const std::int64_t length = filmTicks(segment.end) - from;
        stage.placements.push_back({from, stage.filmLength, length});
        stage.durations.push_back(double(length) / kFilmTimescale);
        stage.filmLength += length;
        stage.geometry.push_back({QSize(video->width, video->height), video->rotationDegrees, video->frameRate});
    }
    return stage;
}

FilmPictures::FilmPictures(std::vector<Segment> segments, VideoStage stage, const Framing& framing,
                           const RenderSettings& render)
    : m_segments(std::move(segments)), m_stage(std::move(stage)), m_framing(framing),
      m_renderSize(render.renderSize), m_framesPerSecond(render.framesPerSecond) {
    // Frame k starts at k / rate; those that start before the film's end.
    const std::int64_t scaled = m_stage.filmLength * m_framesPerSecond;
    m_frameCount = scaled > 0 ? (scaled + kFilmTimescale - 1) / kFilmTimescale : 0;
}

FilmPictures::~FilmPictures() = default;

void FilmPictures::openSegment(std::size_t index) {
    const Segment& segment = m_segments[index];
    m_input.reset();
    m_transform.reset();
    m_inputEnded = false;
    m_shown = MediaFrame();
    m_ahead = MediaFrame();
    m_converted = MediaFrame();
    m_convertedIsCurrent = false;

    MediaInput::Options options;
    options.audio = false;
    MediaError error;
    m_input = MediaInput::open(MediaInputSpec{QString(), segment.url, {}}, options, &error);
    if (!m_input) throw MediaFailure(segment.url, error);
    if (!m_input->video()) throw ExportError::noVideo();
    const double start = double(m_stage.placements[index].sourceStart) / kFilmTimescale;
    // A file that cannot seek is read from its start.
    if (start > kSeekFrom) m_input->seek(start);
    m_transform = std::make_unique<MediaPictureTransform>(pictureGeometry(m_framing, m_stage.geometry[index], m_renderSize));
    m_segmentOpen = true;
}

void FilmPictures::readUntil(double seconds) {
    for (;;) {
        if (!m_ahead.isNull()) {
            // A picture without a time stamp follows the one before it.
            if (m_shown.isNull() || !(m_ahead.timeSeconds() > seconds + kTimeTolerance)) {
                m_shown = std::move(m_ahead);
                m_ahead = MediaFrame();
                m_convertedIsCurrent = false;
                continue;
            }
            return;
        }
        if (m_inputEnded) return;
        MediaError error;
        MediaFrame frame = m_input->read(&error);
        if (frame.isNull()) {
            m_inputEnded = true;
            if (!error.isEnd()) throw MediaFailure(m_segments[m_segment].url, error);
            return;
        }
        if (frame.kind() == MediaFrame::Kind::video) m_ahead = std::move(frame);
    }
}

MediaFrame FilmPictures::next() {
    if (m_nextFrame >= m_frameCount || m_segments.empty()) return MediaFrame();
    const std::int64_t frame = m_nextFrame++;
    // The segment on the film at the frame's moment: frame × 600 / rate before its end.
    while (m_segment + 1 < m_segments.size()) {
        const VideoStage::Placement& placement = m_stage.placements[m_segment];
        if (frame * kFilmTimescale < (placement.filmStart + placement.length) * m_framesPerSecond) break;
        ++m_segment;
        m_segmentOpen = false;
    }
    if (!m_segmentOpen) openSegment(m_segment);
    const VideoStage::Placement& placement = m_stage.placements[m_segment];
    const double sourceTime = double(placement.sourceStart) / kFilmTimescale +
                              (frameTime(frame) - double(placement.filmStart) / kFilmTimescale);
    readUntil(sourceTime);
    if (m_shown.isNull()) return MediaPictureTransform::blank(m_renderSize, frameTime(frame));
    if (!m_convertedIsCurrent) {
        MediaError error;
        m_converted = m_transform->apply(m_shown, &error);
        if (m_converted.isNull()) throw MediaFailure(m_segments[m_segment].url, error);
        m_convertedIsCurrent = true;
    }
    return m_converted;
}

}  // namespace StudioExporter
