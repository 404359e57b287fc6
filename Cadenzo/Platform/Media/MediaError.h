#pragma once

#include <QString>

#include <cstdint>

// A failure of the media layer: the library's error code and its own (English) text. Callers
// that show a failure to the user pick their own localised text from the kind of failure.
struct MediaError {
    int code = 0;      // an FFmpeg error code (a negative errno or one of its own), 0 for none
    QString message;   // the library's description, or ours where the library gave none

    bool isNone() const { return code == 0; }
    bool isEnd() const;               // the input has no more data
    bool permissionDenied() const;    // the file or device may not be opened by this user
    bool deviceMissing() const;       // no such file or device (or it went away)
    bool deviceBusy() const;          // another program holds the device
    bool formatRefused() const;       // the file is of a kind that is never read (see MediaInput)
    bool pictureTooLarge() const;     // its pictures are larger than the media layer reads
    bool soundRateRefused() const;    // its sound has a rate no recorder makes (see MediaSampleConverter)

    // The error for an FFmpeg code, its text from the library.
    static MediaError fromCode(int code);
    // A failure of our own (no library code behind it).
    static MediaError described(QString message);
    // A file of a kind the media layer never reads (see MediaInput), `format` as probed.
    static MediaError refusedFormat(const QString& format);
    // Pictures of `width` × `height` pixels, beyond what the media layer reads.
    static MediaError tooLargePicture(int width, int height);
    // Sound of `rate` samples a second, outside what the media layer converts.
    static MediaError refusedSoundRate(std::int64_t rate);
};
