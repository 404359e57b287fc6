// The model hub's listing of a repository, as it arrives over the network.
#include "FuzzSupport.h"

#include "Audio/ModelStore.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        for (const auto& entry : ModelStore::decodeListing(Fuzz::bytes(data, size))) ModelStore::isSafe(entry.path);
    } catch (const std::exception&) {  // the store turns any of them into its listing error
    }
    return 0;
}
