// Script files: whatever the reader accepts, the writer must write again, and reading what it
// wrote gives the same script.
#include "FuzzSupport.h"

#include "Scripts/ScriptCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<Script> script = ScriptCoding::decode(Fuzz::bytes(data, size));
    if (!script) return 0;
    const std::optional<QByteArray> written = ScriptCoding::encode(*script);
    if (!written) Fuzz::broken("a script that was read cannot be written");
    const std::optional<Script> again = ScriptCoding::decode(*written);
    if (!again || !(*again == *script)) Fuzz::broken("a written script reads back differently");
    return 0;
}
