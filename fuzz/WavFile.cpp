// WAV files (recordings and test audio read back).
#include "FuzzSupport.h"

#include "Platform/WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<WavFile> wav = WavFile::parse(Fuzz::bytes(data, size));
    if (wav && wav->format.channels > 0 && wav->samples.size() % std::size_t(wav->format.channels) != 0)
        Fuzz::broken("a WAV file with a partial frame");
    return 0;
}
