#pragma once

#include "StudioExporter.h"

#include "Platform/Media/MediaError.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Decodes a film's pieces (a preview of segments) from any time on its time line, ahead of
// the player on two worker threads: one for the pictures, one for the sound. Pictures come out
// as upright images with the film time from which each is shown, in time order; the sound as
// 48 kHz mono samples, silence filling what no piece covers, up to the film's end. Reading may
// come from the main thread while the workers decode.
class FilmDecoder {
public:
    static constexpr int kSampleRate = StudioExporter::kSampleRate;

    struct Options {
        QSize pictureBounds = QSize(1280, 720);  // pictures are scaled to fit, never enlarged
        int picturesAhead = 8;                   // decoded pictures waiting at most
        double soundAheadSeconds = 1.0;          // decoded sound waiting at most
    };

    // A stretch of the film whose file could not be opened, or failed before its end.
    struct Failure {
        QString url;
        double filmSeconds = 0.0;  // where on the film's line its pictures or sound stop
        MediaError error;          // the media layer's reason
    };

    struct Picture {
        QImage image;
        double filmSeconds = 0.0;    // shown from this time on the film's line
        QString url;                 // the file it came from
        double sourceSeconds = 0.0;  // its presentation time in that file
    };

    FilmDecoder(StudioExporter::PreviewItem item, Options options);
    ~FilmDecoder();
    FilmDecoder(const FilmDecoder&) = delete;
    FilmDecoder& operator=(const FilmDecoder&) = delete;

    const StudioExporter::PreviewItem& item() const { return m_item; }

    // Drops whatever was decoded and decodes both tracks again from `filmSeconds` (kept within
    // the film). The first picture then is the one due at that time, stamped with it.
    void start(double filmSeconds);
    // Where the last start() began.
    double startSeconds() const;

    // The next picture, without taking it; none while it is being decoded or after the last.
    std::optional<Picture> nextPicture() const;
    // Takes the next picture away; false when there is none.
    bool takePicture(Picture* picture = nullptr);
    // Every picture from the start on has been taken.
    bool picturesEnded() const;

    // The earliest failure found since the last start(); none while every file reads.
    std::optional<Failure> failure() const;

    // Takes up to `frames` samples of sound, in order; returns how many there were.
    std::size_t readSound(float* samples, std::size_t frames);
    // Samples decoded and not yet read.
    std::size_t soundAvailable() const;
    // Every sample up to the film's end has been read.
    bool soundEnded() const;

private:
    using Piece = StudioExporter::PreviewItem::Piece;

    // Waits for a request newer than `generation` and takes its generation and start; false once
    // the decoder is quitting.
    bool awaitRequest(std::uint64_t& generation, double& from);
    void decodePictures();
    void decodeSound();
    void picturesOfPiece(const Piece& piece, double from, std::uint64_t generation);
    void soundOfPiece(const Piece& piece, std::int64_t& position, std::uint64_t generation);
    bool pushPicture(Picture picture, std::uint64_t generation);
    bool pushSound(const float* samples, std::size_t count, std::uint64_t generation);
    bool pushSilence(std::int64_t count, std::uint64_t generation);
    void fail(const QString& url, double filmSeconds, const MediaError& error, std::uint64_t generation);
    bool current(std::uint64_t generation) const { return m_generation == generation && !m_quit; }
    QImage upright(const QImage& image) const;

    StudioExporter::PreviewItem m_item;
    Options m_options;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<std::uint64_t> m_generation{0};  // raised by every start()
    double m_from = 0.0;
    std::atomic<bool> m_quit{false};
    std::deque<Picture> m_pictures;
    bool m_picturesDone = false;
    std::deque<float> m_sound;
    bool m_soundDone = false;
    std::optional<Failure> m_failure;

    std::thread m_pictureThread;
    std::thread m_soundThread;
};
