/*
 * Words the failures of the exporter and of the media layer for the user. An ExportError picks its
 * text by kind; a MediaFailure first asks refusalDescription() and, when that has none, puts the
 * file name before the media layer's own message. No text is stored: each is built when asked for.
 */
#include "StudioExporter.h"

#include "Platform/Localization.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/MediaSamples.h"

#include <QFileInfo>

namespace StudioExporter {

QString ExportError::localizedDescription() const {
    switch (m_kind) {
    case Kind::failed: return m_text;
    case Kind::nothingToExport: return Localization::text(QStringLiteral("studio.export.error.empty"));
    case Kind::noVideo: return Localization::text(QStringLiteral("studio.export.error.noVideo"));
    case Kind::takeTooLong:
        // m_text holds the take's path here, not a message. The limit is shown in hours: 7200.0 /
        // 3600 gives 2, cast because %lld takes a 64-bit integer and the constant is a double.
        return Localization::format(QStringLiteral("studio.take.error.length %@ %lld"), QFileInfo(m_text).fileName(),
                                    qint64(kLongestFilmSeconds / 3600));
    case Kind::filmTooLong:
        return Localization::format(QStringLiteral("studio.export.error.length %lld"), qint64(kLongestFilmSeconds / 3600));
    }
    return m_text;
}

std::optional<QString> refusalDescription(const QString& path, const MediaError& error) {
    const QString name = QFileInfo(path).fileName();
    if (error.formatRefused()) return Localization::format(QStringLiteral("studio.take.error.format %@"), name);
    if (error.pictureTooLarge())
        return Localization::format(QStringLiteral("studio.take.error.pictureSize %@ %lld"), name,
                                    MediaInput::kLargestPictureSide);
    if (error.soundRateRefused())
        return Localization::format(QStringLiteral("studio.take.error.soundRate %@ %lld %lld"), name,
                                    qint64(MediaSampleConverter::kLowestSampleRate),
                                    qint64(MediaSampleConverter::kHighestSampleRate));
    // No value leaves the wording of an ordinary failure to the caller.
    return std::nullopt;
}

QString MediaFailure::localizedDescription() const {
    return refusalDescription(m_path, m_error).value_or(QFileInfo(m_path).fileName() + QStringLiteral(": ") + m_error.message);
}

}  // namespace StudioExporter
