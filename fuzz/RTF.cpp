// Imported RTF documents.
#include "FuzzSupport.h"

#include "Scripts/RTFReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Nothing is caught here, so any exception that leaves plainText ends the run.
    RTFReader::plainText(Fuzz::bytes(data, size));
    return 0;
}
