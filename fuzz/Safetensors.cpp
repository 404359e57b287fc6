// A downloaded model's weights file: the header, then every tensor it names read as the
// shape it declares.
#include "FuzzSupport.h"

#include "Platform/WhisperRuntime.h"
#include "Platform/Whisper/WhisperSafetensors.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = Fuzz::file(QStringLiteral("model.safetensors"), Fuzz::bytes(data, size));
    try {
        const WhisperSafetensors file(QFile::encodeName(path).toStdString());
        // The header is valid JSON now; read each tensor under the shape it claims.
        std::uint64_t headerSize = 0;
        for (int i = 7; i >= 0; --i) headerSize = (headerSize << 8) | data[i];
        const auto header = nlohmann::json::parse(data + 8, data + 8 + headerSize);
        for (const auto& item : header.items()) {
            if (item.key() == "__metadata__") continue;  // not a tensor; the reader checked the rest
            std::vector<int64_t> shape;
            for (const auto& dimension : item.value()["shape"]) shape.push_back(int64_t(dimension.get<uint64_t>()));
            try {
                file.floats(item.key(), shape);
            } catch (const WhisperRuntimeError&) {
            }
        }
    } catch (const WhisperRuntimeError&) {
    }
    return 0;
}
