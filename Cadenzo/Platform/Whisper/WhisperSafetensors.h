#pragma once

#include "Platform/Whisper/WhisperMatrix.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A read-only view of a safetensors file: an 8-byte little-endian header length, a JSON header
// naming each tensor's data type, shape and byte range, then the raw tensor bytes. The file is
// memory-mapped; every entry is checked against the file when it is opened, so a truncated or
// inconsistent file fails here, before any tensor is read.
class WhisperSafetensors {
public:
    struct Entry {
        std::string dtype;               // as the header spells it: "F32", "F16", "BF16", …
        std::vector<int64_t> shape;
        const std::byte* data = nullptr;
        size_t bytes = 0;
    };

    // Throws WhisperRuntimeError naming the file and the fault.
    explicit WhisperSafetensors(const std::string& path);
    ~WhisperSafetensors();
    WhisperSafetensors(const WhisperSafetensors&) = delete;
    WhisperSafetensors& operator=(const WhisperSafetensors&) = delete;

    const Entry* find(const std::string& name) const;

    // The tensor as fp32 values, converted from fp16 or bf16. Throws WhisperRuntimeError when
    // it is missing, has another shape or a data type we do not read.
    std::vector<float> floats(const std::string& name, const std::vector<int64_t>& shape) const;

    // A matrix tensor ([shape[0]][the product of the other dimensions]) as it is stored: fp32,
    // fp16 or bf16. With `halfPrecision` an fp32 tensor is rounded to fp16, unless a value lies
    // beyond the fp16 range. Throws as floats() does.
    WhisperMatrix matrix(const std::string& name, const std::vector<int64_t>& shape, bool halfPrecision) const;

    // The rows of a matrix tensor as fp32 values, to be read in order while this file is open.
    // Throws as floats() does.
    WhisperMatrix::RowSource rows(const std::string& name, const std::vector<int64_t>& shape) const;

    // Bytes per element of a data type we read (F32, F16, BF16); 0 for any other.
    static size_t elementSize(const std::string& dtype);

private:
    const Entry& checked(const std::string& name, const std::vector<int64_t>& shape) const;
    // Gives back the mapped pages that lie wholly inside [begin, end): what has been copied out
    // of the file need not stay in memory twice while a large model loads.
    static void release(const std::byte* begin, const std::byte* end);

    std::string m_path;
    void* m_mapping = nullptr;
    size_t m_size = 0;
    std::map<std::string, Entry> m_entries;
};
