#include "MediaError.h"

#include "MediaLibrary.h"

#include <cerrno>

bool MediaError::isEnd() const { return code == AVERROR_EOF; }

bool MediaError::permissionDenied() const { return code == AVERROR(EACCES) || code == AVERROR(EPERM); }

bool MediaError::deviceMissing() const {
    return code == AVERROR(ENOENT) || code == AVERROR(ENODEV) || code == AVERROR(ENXIO);
}

bool MediaError::deviceBusy() const { return code == AVERROR(EBUSY); }

MediaError MediaError::fromCode(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return MediaError{code, QString::fromUtf8(text)};
}

MediaError MediaError::described(QString message) {
    // A code of our own that is no errno and none of the library's tags.
    return MediaError{AVERROR_EXTERNAL, std::move(message)};
}
