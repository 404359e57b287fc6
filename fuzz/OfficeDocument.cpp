// Imported Word and PowerPoint files, whole: the archive, then its parts. The first byte
// chooses the reader.
#include "FuzzSupport.h"

#include "Platform/LocalizedError.h"
#include "Scripts/OfficeXML.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray document = Fuzz::bytes(data + 1, size - 1);
    try {
        if (data[0] & 1) OfficeXML::pptxText(document);
        else OfficeXML::docxText(document);
    } catch (const LocalizedError&) {
    }
    return 0;
}
