#pragma once

#include "RenderSettings.h"
#include "StudioExporter.h"

#include "Platform/Media/MediaFrame.h"

#include <cstdint>
#include <memory>
#include <vector>

class MediaInput;
class MediaPictureTransform;

// The film's picture stage: the segments' pictures laid back to back on the film's time line
// (VideoStage), and the film's frames made from them one by one (FilmPictures). Blocking: an
// export runs it on its worker thread.
namespace StudioExporter {

struct VideoStage {
    // Each segment's stretch as it lies on the film, in steps of 1/600 s.
    struct Placement {
        std::int64_t sourceStart = 0;  // in its file
        std::int64_t filmStart = 0;    // on the film
        std::int64_t length = 0;

        friend bool operator==(const Placement&, const Placement&) = default;
    };

    std::vector<Placement> placements;
    // The length of each segment in seconds, as placed (the sound stage fits each take's
    // sound to it).
    std::vector<double> durations;
    // Each segment's picture. The film's size and rate follow the first; every take is framed
    // by its own picture.
    std::vector<VideoGeometry> geometry;
    std::int64_t filmLength = 0;  // steps of 1/600 s

    double totalSeconds() const { return double(filmLength) / kFilmTimescale; }
};

// Reads the picture of every segment's file (nothing is decoded). Throws ExportError::noVideo
// for a file without pictures, MediaFailure for a file that cannot be opened.
VideoStage videoStage(const std::vector<Segment>& segments);

// The film's frames in order: frame k is shown from k / framesPerSecond seconds, and shows
// the take picture on display at that moment of its segment (the last one before it, or the
// first while none came yet), cut, scaled and turned by the take's own picture geometry. A
// take whose pictures end early holds its last one; one that gives none at all is black.
class FilmPictures {
public:
    FilmPictures(std::vector<Segment> segments, VideoStage stage, const Framing& framing, const RenderSettings& render);
    ~FilmPictures();
    FilmPictures(const FilmPictures&) = delete;
    FilmPictures& operator=(const FilmPictures&) = delete;

    // Frames of the whole film: as many as start before its end.
    std::int64_t frameCount() const { return m_frameCount; }
    // When frame `index` is shown, in seconds of the film.
    double frameTime(std::int64_t index) const { return double(index) / m_framesPerSecond; }

    // The next frame's picture, in the render size; a null frame after the last. Throws
    // MediaFailure when a take cannot be opened or its pictures cannot be converted.
    MediaFrame next();

private:
    void openSegment(std::size_t index);
    // Reads the take's pictures up to `seconds` of its file; the one on display then is kept.
    void readUntil(double seconds);

    std::vector<Segment> m_segments;
    VideoStage m_stage;
    Framing m_framing;
    QSize m_renderSize;
    int m_framesPerSecond = 30;
    std::int64_t m_frameCount = 0;
    std::int64_t m_nextFrame = 0;

    std::size_t m_segment = 0;
    bool m_segmentOpen = false;
    std::unique_ptr<MediaInput> m_input;
    std::unique_ptr<MediaPictureTransform> m_transform;
    bool m_inputEnded = false;
    MediaFrame m_shown;    // the take picture on display
    MediaFrame m_ahead;    // the picture after it, read but not yet due
    MediaFrame m_converted;  // m_shown in the film's size
    bool m_convertedIsCurrent = false;
};

}  // namespace StudioExporter
