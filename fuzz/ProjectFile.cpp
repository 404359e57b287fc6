// The studio's project files and the caption objects inside them: whatever the reader accepts,
// the writer must write again, and reading what it wrote gives the same project.
#include "FuzzSupport.h"

#include "Studio/ProjectCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = Fuzz::bytes(data, size);
    if (const std::optional<RecordingProject> project = ProjectCoding::decode(input)) {
        const std::optional<QByteArray> written = ProjectCoding::encode(*project);
        if (!written) Fuzz::broken("a project that was read cannot be written");
        const std::optional<RecordingProject> again = ProjectCoding::decode(*written);
        if (!again || !(*again == *project)) Fuzz::broken("a written project reads back differently");
    }
    if (const std::optional<Caption> caption = ProjectCoding::decodeCaption(input)) {
        const std::optional<QByteArray> written = ProjectCoding::encodeCaption(*caption);
        if (!written) Fuzz::broken("a caption that was read cannot be written");
        const std::optional<Caption> again = ProjectCoding::decodeCaption(*written);
        if (!again || !(*again == *caption)) Fuzz::broken("a written caption reads back differently");
    }
    return 0;
}
