/*
 * Builds MediaError values and sorts them by kind. The predicates compare the code alone, never
 * the message, so wording can change freely. System failures are matched as negated errno values,
 * while three refusals carry tags defined here, each set by one factory and tested by one
 * predicate.
 */
#include "MediaError.h"

#include "MediaLibrary.h"

#include <cerrno>

namespace {

// Codes of our own, in the library's way of tagging its own errors.
constexpr int kFormatRefused = FFERRTAG('C', 'Z', 'F', 'M');
constexpr int kPictureTooLarge = FFERRTAG('C', 'Z', 'P', 'X');
constexpr int kSoundRateRefused = FFERRTAG('C', 'Z', 'S', 'R');

}  // namespace

bool MediaError::isEnd() const { return code == AVERROR_EOF; }

bool MediaError::permissionDenied() const { return code == AVERROR(EACCES) || code == AVERROR(EPERM); }

bool MediaError::deviceMissing() const {
    // ENOENT is a path that does not exist; ENODEV and ENXIO can also come from a node with no
    // device behind it.
    return code == AVERROR(ENOENT) || code == AVERROR(ENODEV) || code == AVERROR(ENXIO);
}

bool MediaError::deviceBusy() const { return code == AVERROR(EBUSY); }

bool MediaError::formatRefused() const { return code == kFormatRefused; }

bool MediaError::pictureTooLarge() const { return code == kPictureTooLarge; }

bool MediaError::soundRateRefused() const { return code == kSoundRateRefused; }

MediaError MediaError::fromCode(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // For a code it does not know, av_strerror() still writes a generic text with the number, so
    // its result needs no check.
    av_strerror(code, text, sizeof text);
    return MediaError{code, QString::fromUtf8(text)};
}

MediaError MediaError::described(QString message) {
    // A code of our own that is no errno and none of the library's tags.
    return MediaError{AVERROR_EXTERNAL, std::move(message)};
}

MediaError MediaError::refusedFormat(const QString& format) {
    return MediaError{kFormatRefused, QStringLiteral("a file of this kind (%1) is not read").arg(format)};
}

MediaError MediaError::tooLargePicture(int width, int height) {
    return MediaError{kPictureTooLarge, QStringLiteral("pictures of %1 x %2 pixels are too large").arg(width).arg(height)};
}

MediaError MediaError::refusedSoundRate(std::int64_t rate) {
    return MediaError{kSoundRateRefused, QStringLiteral("sound of %1 samples a second is not read").arg(rate)};
}
