// ZIP archives from imported documents: opening, looking up and inflating the entries an
// Office reader asks for. A checksum failure must be reported, never passed over.
#include "FuzzSupport.h"

#include "Platform/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto archive = openZipArchive(Fuzz::bytes(data, size));
        for (const char* path : {"word/document.xml", "ppt/presentation.xml", "[Content_Types].xml", "a"}) {
            const QString name = QString::fromLatin1(path);
            const std::optional<std::uint64_t> declared = archive->uncompressedSize(name);
            if (!declared) continue;
            std::uint64_t total = 0;
            try {
                archive->extract(name, 16384, [&](const char*, std::size_t chunk) {
                    total += chunk;
                    if (total > (std::uint64_t(64) << 20)) throw ZipArchiveError(QStringLiteral("enough"));
                });
            } catch (const ZipArchiveError&) {
            }
        }
    } catch (const ZipArchiveError&) {
    }
    return 0;
}
