// Document import as the library does it: a file whose name ends in one of the importable
// extensions (chosen by the first byte), read by the reader that extension picks (plain text
// in any encoding, Markdown, RTF, Word, PowerPoint, PDF).
#include "FuzzSupport.h"

#include "Platform/LocalizedError.h"
#include "Scripts/ScriptImporter.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QStringList& extensions = ScriptImporter::importableExtensions();
    const QString name = QStringLiteral("document.") + extensions[data[0] % extensions.size()];
    const QString path = Fuzz::file(name, Fuzz::bytes(data + 1, size - 1));
    try {
        ScriptImporter::import(path);
    } catch (const LocalizedError&) {
    }
    return 0;
}
