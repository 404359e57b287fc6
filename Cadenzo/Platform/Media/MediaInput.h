#pragma once

#include "MediaError.h"
#include "MediaFrame.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct AVInputFormat;

// Where media comes from: a file (no format) or a device of one of the library's input
// formats ("video4linux2" with "/dev/videoN", "pulse" with a source name or "default", "alsa"
// with a device name, "lavfi" with a filter graph such as "testsrc2=size=640x360"), with the
// format's options ("video_size", "framerate", "sample_rate", ...).
struct MediaInputSpec {
    QString format;
    QString url;
    QList<QPair<QString, QString>> options;

    friend bool operator==(const MediaInputSpec&, const MediaInputSpec&) = default;
};

// What one stream of a file or device holds.
struct MediaStreamInfo {
    enum class Kind { video, audio, other };
    Kind kind = Kind::other;
    QString codec;                 // the library's codec name: "h264", "aac", "rawvideo", ...
    double startSeconds = 0.0;     // first presentation time
    double durationSeconds = 0.0;  // 0 when the stream does not say
    std::int64_t frameCount = 0;   // pictures or sound packets the container lists, 0 when it does not say
    // Pictures.
    int width = 0;
    int height = 0;
    double frameRate = 0.0;        // average frames per second, 0 when unknown
    int frameRateNumerator = 0;    // the same as a fraction (30000/1001), 0/1 when unknown
    int frameRateDenominator = 1;
    int rotationDegrees = 0;       // clockwise turn a player applies for display: 0, 90, 180 or 270
    // Sound.
    int sampleRate = 0;
    int channels = 0;
};

// An opened file or device that decodes its first picture stream and its first sound stream.
// One thread reads; interrupt() may come from any other thread.
//
// A file (on disk or in memory) is read only as one of a fixed list of kinds, whatever its
// content claims to be, and only through the library's "file" protocol: a file that is a
// playlist, a concatenation script or anything else that would make the library open other
// files or addresses is refused (MediaError::formatRefused()). So is a file whose pictures are
// larger than kLargestPictureSide on either side (MediaError::pictureTooLarge()), before any
// picture of that size is decoded; a picture that grows beyond it later ends the reading. So is
// a file whose sound states a rate no recorder makes (MediaError::soundRateRefused(); see
// MediaSampleConverter), before any of it is decoded.
class MediaInput {
public:
    // The kinds a file may be read as (the library's names of its readers): what the studio
    // writes and what cameras and phones record (QuickTime and MPEG-4, Matroska and WebM, WAV,
    // CAF), and the animated pictures among the application's resources (APNG).
    static constexpr const char* kFileFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,wav,caf,apng";
    // The largest picture read from a file, in pixels on either side.
    static constexpr int kLargestPictureSide = 8192;

    struct Options {
        bool video = true;
        bool audio = true;
        // Decoder threads for pictures; 0 lets the library choose. Devices use one, so a frame
        // is handed over as soon as it is decoded.
        int videoThreads = 0;
        // A device read that would wait is retried every few milliseconds instead, so that
        // interrupt() ends a read even when the device has stopped delivering.
        bool nonBlocking = false;
        // Pictures wanted no larger than this (a thumbnail, a preview): a decoder that can make
        // them at a half, a quarter or an eighth of their size does so, as long as they stay at
        // least as large as the picture scaled down to fit inside. Empty: pictures at their size.
        QSize pictureBounds;
    };

    // Opens and inspects the input; a file's streams are probed, a device's come from the
    // device. Opening a device may block (the device is asked for its format), so callers
    // keep it off the interface thread.
    static std::unique_ptr<MediaInput> open(const MediaInputSpec& spec, MediaError* error = nullptr);
    static std::unique_ptr<MediaInput> open(const MediaInputSpec& spec, const Options& options,
                                            MediaError* error = nullptr);
    // Opens a whole file held in memory (media kept among the application's resources); its
    // format is found from the bytes.
    static std::unique_ptr<MediaInput> openData(QByteArray bytes, const Options& options,
                                                MediaError* error = nullptr);
    ~MediaInput();

    // The decoded streams; none when the input has no such stream (or it was not asked for).
    std::optional<MediaStreamInfo> video() const;
    std::optional<MediaStreamInfo> audio() const;
    // Every stream of the input, in the input's order.
    std::vector<MediaStreamInfo> streams() const;
    // Length of the whole input in seconds: the longest of its picture and sound streams as
    // each states its own length (a container's length alone may say anything about what it
    // holds), the container's length only when no stream states one; 0 for a device or when
    // it is not known.
    double durationSeconds() const;

    // The next decoded frame of either stream, in the order the input delivers them. A null
    // frame ends the reading: `error` then says why (isEnd() at the end of a file).
    MediaFrame read(MediaError* error = nullptr);

    // Moves a file's reading to the last key picture at or before `seconds` (a time as the
    // frames' timeSeconds() give it) of its picture stream, or of its sound stream when it has
    // no pictures; the decoders start afresh, so the frames read next may begin before that
    // time. False, with `error` set, when
    // the input cannot seek (a device).
    bool seek(double seconds, MediaError* error = nullptr);

    // Makes a read that waits on the input return soon with an error, now and from then on.
    void interrupt();

    // Seconds on the monotonic clock that capture timestamps use.
    static double clockSeconds();

private:
    struct Impl;
    explicit MediaInput(std::unique_ptr<Impl> impl);
    static std::unique_ptr<MediaInput> openWith(std::unique_ptr<Impl> impl, const QByteArray& url,
                                                const AVInputFormat* inputFormat, bool device,
                                                const QList<QPair<QString, QString>>& formatOptions,
                                                const Options& options, MediaError* error);
    std::unique_ptr<Impl> m_impl;
};
