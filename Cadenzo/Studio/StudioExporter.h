#pragma once

#include "ProjectStore.h"
#include "RecordingProject.h"

#include "Platform/LocalizedError.h"
#include "Platform/Media/MediaError.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

// The exporter of a recording project's film: stateless operations that every export and
// preview goes through. This header gives the film's segments, the sound reader and the
// speech bounds of auto-trim, and the preview description; the sound stage is in
// ExportAudio.h.
//
// Everything here but previewItem(project, store) blocks on file reading and decoding: callers
// run it off the interface thread (an export runs whole on a worker thread).
namespace StudioExporter {

// The studio's sound: 32-bit floats, one channel, this many samples per second.
inline constexpr int kSampleRate = 48000;

// The longest film the studio makes, in seconds, and so the longest take it uses: the film's
// sound is held whole in memory, and this bounds what the takes can make it hold.
inline constexpr double kLongestFilmSeconds = 2 * 3600.0;

// A failure of the exporter itself; failures of the media layer come as MediaFailure.
class ExportError final : public LocalizedError {
public:
    enum class Kind {
        failed,           // text() says what failed; shown as it is
        nothingToExport,  // no step has a usable take
        noVideo,          // a take has no picture
        takeTooLong,      // the take file text() lasts longer than the longest film
        filmTooLong,      // the takes together last longer than the longest film
    };

    static ExportError failed(QString text) { return ExportError(Kind::failed, std::move(text)); }
    static ExportError nothingToExport() { return ExportError(Kind::nothingToExport, QString()); }
    static ExportError noVideo() { return ExportError(Kind::noVideo, QString()); }
    static ExportError takeTooLong(QString path) { return ExportError(Kind::takeTooLong, std::move(path)); }
    static ExportError filmTooLong() { return ExportError(Kind::filmTooLong, QString()); }

    Kind kind() const { return m_kind; }
    QString text() const { return m_text; }

    // failed: its own text; the others: the interface texts of the current language.
    QString localizedDescription() const override;

    friend bool operator==(const ExportError& a, const ExportError& b) {
        return a.m_kind == b.m_kind && a.m_text == b.m_text;
    }

private:
    ExportError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};

// The interface text for a file that the media layer refuses by a rule of its own (a kind of
// file, a picture size or a sound rate the studio never reads), naming the file; none for any
// other failure. Everything that uses a take shows these refusals alike.
std::optional<QString> refusalDescription(const QString& path, const MediaError& error);

// A file that could not be opened, read or written, with the media layer's reason, passed on
// unchanged to whoever started the export.
class MediaFailure final : public LocalizedError {
public:
    MediaFailure(QString path, MediaError error) : m_path(std::move(path)), m_error(std::move(error)) {}

    QString path() const { return m_path; }
    const MediaError& error() const { return m_error; }
    // The refusal's text (refusalDescription()), else "<file name>: <reason>".
    QString localizedDescription() const override;

private:
    QString m_path;
    MediaError m_error;
};

// One stretch of one movie file; the film is its segments played one after another.
struct Segment {
    QString url;         // the file's path: <store root>/<PROJECT ID>/<take file or clip>
    double start = 0.0;  // seconds from the file's start
    double end = 0.0;    // seconds; more than 0.1 s after start

    friend bool operator==(const Segment&, const Segment&) = default;
};

// segments() on the shared thread pool, handed back on the calling thread; throws as segments().
QCoro::Task<std::vector<Segment>> segmentsInBackground(RecordingProject project, ProjectStore store);

// The film's segments in order: each step's selected take, as its sentence clips (each
// whole) or as its file within the take's trims, narrowed to the speech when the project
// trims automatically; stretches of 0.1 s or less are left out. The list may be empty.
// Throws MediaFailure for a file whose length cannot be read, or that lies outside the
// project folder, and ExportError::takeTooLong or filmTooLong past kLongestFilmSeconds.
std::vector<Segment> segments(const RecordingProject& project, const ProjectStore& store);

// The file's first sound from `startSeconds` to `endSeconds` (none: the end of the file, as
// long as it says it is, at most kLongestFilmSeconds) as 48 kHz mono samples; empty for a file
// without sound. Room for the range is made up front only as far as the file's size could
// hold it, so a length the header claims reserves no more. A read error ends the list early.
// Throws MediaFailure when the file cannot be opened or its sound cannot be converted (a rate
// no recorder makes).
std::vector<float> readAudio(const QString& path, double startSeconds, std::optional<double> endSeconds);

struct SpeechBounds {
    double start = 0.0;  // seconds
    double end = 0.0;

    friend bool operator==(const SpeechBounds&, const SpeechBounds&) = default;
};

// Where the speech of 48 kHz samples begins and ends, widened by `paddingSeconds` on each
// side and kept within the samples: 20 ms frames louder than the quietest tenth by 18 dB (and
// at least -60 dBFS) count as speech. Sound of 60 ms or less, or without such a frame, is
// returned whole. A padding below zero counts as none.
SpeechBounds speechBounds(const std::vector<float>& samples, double paddingSeconds);

// The speech bounds of the whole sound of a file; none when the file has no sound (a take
// recorded without a microphone is used as it is). Throws as readAudio().
std::optional<SpeechBounds> speechBounds(const QString& path, double paddingSeconds);

// The film as a player would play it unprocessed: the segments laid back to back on one time
// line, their pictures on one track and their sound on another. Times on the film's line are
// counted in 1/600 s, as the exported film's are.
struct PreviewItem {
    struct Piece {
        QString url;
        double sourceStart = 0.0;  // seconds within the file
        double sourceEnd = 0.0;
        double filmStart = 0.0;    // seconds on the film's time line

        friend bool operator==(const Piece&, const Piece&) = default;
    };
    std::vector<Piece> video;
    std::vector<Piece> sound;     // only the part of each segment the file has sound for
    int rotationDegrees = 0;      // the first picture's display turn, which the whole film takes
    double durationSeconds = 0.0;  // the sum of the segments' lengths

    friend bool operator==(const PreviewItem&, const PreviewItem&) = default;
};

// The preview of segments; a file without a picture or without sound leaves a gap on that
// track. Throws MediaFailure for a file that cannot be opened.
PreviewItem previewItem(const std::vector<Segment>& segments);

// The preview of a project's film, made on the shared thread pool and handed back on the
// calling thread. Throws ExportError::nothingToExport when the film has no segments, and
// MediaFailure as segments() and previewItem(segments).
QCoro::Task<PreviewItem> previewItem(RecordingProject project, ProjectStore store);

}  // namespace StudioExporter
