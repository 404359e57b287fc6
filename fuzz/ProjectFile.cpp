// The studio's project files and the caption objects inside them: whatever the reader accepts,
// the writer must write again, and reading what it wrote gives the same project.
#include "FuzzSupport.h"

#include "Studio/ProjectCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = Fuzz::bytes(data, size);
    Fuzz::writesBack(
        ProjectCoding::decode(input), [](const RecordingProject& project) { return ProjectCoding::encode(project); },
        [](const QByteArray& bytes) { return ProjectCoding::decode(bytes); }, "project");
    Fuzz::writesBack(ProjectCoding::decodeCaption(input), &ProjectCoding::encodeCaption,
                     [](const QByteArray& bytes) { return ProjectCoding::decodeCaption(bytes); }, "caption");
    return 0;
}
