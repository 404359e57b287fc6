// A take's file, as a project folder can bring it from anywhere: probed, its thumbnail's
// picture decoded, its sound read for export and prepared for captions. Whatever the file
// holds, each either gives a result or fails with an error, within bounded memory.
#include "FuzzSupport.h"

#include "Platform/Media/MediaProbe.h"
#include "Studio/CaptionTranscriber.h"
#include "Studio/StudioExporter.h"
#include "Studio/TakeFrame.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = Fuzz::file(QStringLiteral("take.mov"), Fuzz::bytes(data, size));
    MediaError error;
    if (!probeMedia(path, &error)) return 0;
    takeFrame(path, 0.5, QSize(320, 180));
    try {
        StudioExporter::readAudio(path, 0.0, std::nullopt);
    } catch (const std::exception&) {
    }
    try {
        CaptionTranscriber::prepareAudio(path);
    } catch (const std::exception&) {
    }
    return 0;
}
