// Script files: whatever the reader accepts, the writer must write again, and reading what it
// wrote gives the same script.
#include "FuzzSupport.h"

#include "Scripts/ScriptCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::writesBack(ScriptCoding::decode(Fuzz::bytes(data, size)), &ScriptCoding::encode,
                     [](const QByteArray& bytes) { return ScriptCoding::decode(bytes); }, "script");
    return 0;
}
