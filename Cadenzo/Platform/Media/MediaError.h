#pragma once

#include <QString>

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

    // The error for an FFmpeg code, its text from the library.
    static MediaError fromCode(int code);
    // A failure of our own (no library code behind it).
    static MediaError described(QString message);
};
