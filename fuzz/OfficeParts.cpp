// The XML parts of Office files one by one, without the archive around them: relationships,
// relationship targets and the notes of a slide.
#include "FuzzSupport.h"

#include "Platform/LocalizedError.h"
#include "Scripts/OfficeXML.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray part = Fuzz::bytes(data, size);
    try {
        for (const OfficeXML::Relationship& relationship : OfficeXML::relationships(part))
            OfficeXML::resolve(relationship.target, QStringLiteral("ppt/slides"));
    } catch (const LocalizedError&) {
    }
    try {
        OfficeXML::notesParagraphs(part);
    } catch (const LocalizedError&) {
    }
    OfficeXML::resolve(QString::fromUtf8(part), QStringLiteral("ppt/slides"));
    return 0;
}
