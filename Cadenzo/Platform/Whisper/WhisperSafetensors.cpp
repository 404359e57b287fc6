/*
 * Maps a safetensors file, checks its header and copies tensors out as fp32 vectors, weight
 * matrices or a row-by-row source. The constructor turns the header into entries that point into
 * the mapping, so they are valid only while the object lives. Each reader first goes through
 * checked(), which settles presence, shape and data type, and the copying can then rely on them.
 * As data is copied, release() lets go of the source pages to keep memory down during loading.
 */
#include "Platform/Whisper/WhisperSafetensors.h"

#include "Platform/Whisper/WhisperKernels.h"
#include "Platform/WhisperRuntime.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the file on each way out of the constructor, including a throw; the mapping stays valid
// without the descriptor.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::string shapeText(const std::vector<int64_t>& shape) {
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

}  // namespace

// Zero also serves as the mark of an unread type: the constructor then skips the size check, so
// that a file may contain such tensors, and checked() refuses them once one is asked for.
size_t WhisperSafetensors::elementSize(const std::string& dtype) {
    if (dtype == "F32") return 4;
    if (dtype == "F16" || dtype == "BF16") return 2;
    return 0;
}

WhisperSafetensors::WhisperSafetensors(const std::string& path) : m_path(path) {
    auto fail = [&](const std::string& what) { throw WhisperRuntimeError(path + ": " + what); };
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) fail(std::string("cannot open: ") + std::strerror(errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) fail("not a regular file");
    m_size = size_t(info.st_size);
    // Besides rejecting short files, this keeps m_size - 8 below from wrapping around and the
    // eight length bytes inside the mapping.
    if (m_size < 8) fail("too short for a safetensors header");
    m_mapping = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (m_mapping == MAP_FAILED) {
        // A failed mmap returns MAP_FAILED, not null; the member goes back to null, which is what
        // stands for "nothing mapped" here.
        m_mapping = nullptr;
        fail(std::string("cannot map: ") + std::strerror(errno));
    }
    // A constructor that throws does not get its destructor run, so the mapping has to be undone
    // in the handler below before the exception goes on.
    try {
        const auto* bytes = static_cast<const unsigned char*>(m_mapping);
        uint64_t headerSize = 0;
        // Starts at the most significant byte, the last one, so the result does not depend on the
        // machine's byte order: bytes 10 01 followed by zeros (in hex) give 0x110, or 272.
        for (int i = 7; i >= 0; --i) headerSize = (headerSize << 8) | bytes[i];
        // Compared by subtraction because adding 8 to a huge header length could overflow and
        // pass.
        if (headerSize > m_size - 8) fail("header length runs past the end of the file");
        nlohmann::json header;
        try {
            header = nlohmann::json::parse(bytes + 8, bytes + 8 + headerSize);
        } catch (const nlohmann::json::exception& error) {
            fail(std::string("header is not valid JSON: ") + error.what());
        }
        if (!header.is_object()) fail("header is not a JSON object");
        const size_t dataStart = 8 + size_t(headerSize);
        const size_t dataSize = m_size - dataStart;
        for (const auto& item : header.items()) {
            // Named references, not a structured binding: the lambda below captures them, which
            // clang before 16 does not allow for bindings.
            const std::string& name = item.key();
            const nlohmann::json& value = item.value();
            if (name == "__metadata__") continue;
            auto bad = [&](const std::string& what) { fail("tensor " + name + ": " + what); };
            if (!value.is_object()) bad("entry is not an object");
            const auto dtype = value.find("dtype");
            const auto shape = value.find("shape");
            const auto offsets = value.find("data_offsets");
            if (dtype == value.end() || !dtype->is_string()) bad("no data type");
            if (shape == value.end() || !shape->is_array()) bad("no shape");
            // The order matters: the array and its length are established before its elements are
            // looked at.
            if (offsets == value.end() || !offsets->is_array() || offsets->size() != 2 ||
                !(*offsets)[0].is_number_unsigned() || !(*offsets)[1].is_number_unsigned())
                bad("no data offsets");
            Entry entry;
            entry.dtype = dtype->get<std::string>();
            uint64_t count = 1;
            for (const auto& dimension : *shape) {
                if (!dimension.is_number_unsigned()) bad("shape is not a list of sizes");
                const uint64_t d = dimension.get<uint64_t>();
                // Keeps the element count at or below 2^48, so neither this product nor the later
                // one with the element size can overflow. A dimension of 0 is let through without
                // dividing by it and makes the count 0; an empty shape leaves it at 1, a scalar.
                if (d != 0 && count > (uint64_t(1) << 48) / d) bad("shape too large");
                count *= d;
                entry.shape.push_back(int64_t(d));
            }
            const uint64_t begin = (*offsets)[0].get<uint64_t>();
            const uint64_t end = (*offsets)[1].get<uint64_t>();
            if (begin > end) bad("data offsets out of order");
            // Together with begin <= end this places the tensor's bytes inside the mapping.
            if (end > dataSize) bad("truncated: its data runs past the end of the file");
            const size_t size = elementSize(entry.dtype);
            // An F16 tensor of shape [2, 3] must span exactly 12 bytes. Later copies take their
            // length from entry.bytes and their dimensions from the shape, so the two have to
            // agree.
            if (size != 0 && count * size != end - begin)
                bad("holds " + std::to_string(end - begin) + " bytes, its shape " + shapeText(entry.shape) +
                    " needs " + std::to_string(count * size));
            // Nothing here demands an aligned offset, which is why the readers copy with memcpy
            // before using values as numbers.
            entry.data = reinterpret_cast<const std::byte*>(bytes + dataStart + begin);
            entry.bytes = size_t(end - begin);
            m_entries.emplace(name, std::move(entry));
        }
    } catch (...) {
        ::munmap(m_mapping, m_size);
        m_mapping = nullptr;
        throw;
    }
}

WhisperSafetensors::~WhisperSafetensors() {
    if (m_mapping) ::munmap(m_mapping, m_size);
}

const WhisperSafetensors::Entry* WhisperSafetensors::find(const std::string& name) const {
    const auto it = m_entries.find(name);
    // The map is not changed after construction, so the pointer stays good for the life of this
    // object.
    return it == m_entries.end() ? nullptr : &it->second;
}

const WhisperSafetensors::Entry& WhisperSafetensors::checked(const std::string& name,
                                                             const std::vector<int64_t>& shape) const {
    // Passing these three tests guarantees a nonzero element size, which floats() divides by.
    const Entry* entry = find(name);
    if (!entry) throw WhisperRuntimeError(m_path + ": tensor " + name + " is missing");
    if (entry->shape != shape)
        throw WhisperRuntimeError(m_path + ": tensor " + name + " has shape " + shapeText(entry->shape) +
                                  ", the configuration needs " + shapeText(shape));
    if (elementSize(entry->dtype) == 0)
        throw WhisperRuntimeError(m_path + ": tensor " + name + " has data type " + entry->dtype +
                                  ", which is not read (F32, F16 or BF16)");
    return *entry;
}

void WhisperSafetensors::release(const std::byte* begin, const std::byte* end) {
    const auto pageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
    // Rounds the start up and the end down, so pages shared with a neighbouring tensor are kept:
    // with 4096-byte pages, [5000, 20000) gives back [8192, 16384). A range within one page gives
    // back nothing. The mapping is backed by the file and never written, so reading a released
    // page again just loads it from there.
    const auto first = (reinterpret_cast<uintptr_t>(begin) + pageSize - 1) & ~(pageSize - 1);
    const auto last = reinterpret_cast<uintptr_t>(end) & ~(pageSize - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

std::vector<float> WhisperSafetensors::floats(const std::string& name, const std::vector<int64_t>& shape) const {
    const Entry* entry = &checked(name, shape);
    const size_t size = elementSize(entry->dtype);
    const size_t count = entry->bytes / size;
    std::vector<float> values(count);
    if (entry->dtype == "F32") {
        // A tensor without elements has no buffer to copy into (and memcpy takes no null pointer).
        if (entry->bytes != 0) std::memcpy(values.data(), entry->data, entry->bytes);
    } else {
        // A block at a time through an aligned copy: the file need not keep 16-bit values aligned.
        const WhisperKernels::Set& kernels = WhisperKernels::best();
        // Both 16-bit formats have the same width, so the choice of kernel is the only difference
        // between them; anything else was refused by checked() or handled above.
        const auto widen = entry->dtype == "BF16" ? kernels.brainToFloat : kernels.halfToFloat;
        constexpr size_t kBlock = 4096;
        uint16_t bits[kBlock];
        for (size_t first = 0; first < count; first += kBlock) {
            // The last block may be short: 5000 values are converted as 4096 and then 904.
            const size_t n = std::min(kBlock, count - first);
            std::memcpy(bits, entry->data + 2 * first, 2 * n);
            widen(bits, values.data() + first, n);
        }
    }
    // The converted copy is what is kept: give back the mapped pages of the source so that the
    // file and its copy are not both held while a large model loads.
    release(entry->data, entry->data + entry->bytes);
    return values;
}

namespace {

WhisperMatrix::Precision storedPrecision(const std::string& dtype) {
    if (dtype == "F16") return WhisperMatrix::Precision::f16;
    if (dtype == "BF16") return WhisperMatrix::Precision::bf16;
    // The fallback is reached with F32 alone, since the callers have been through checked() first.
    return WhisperMatrix::Precision::f32;
}

// Rows and columns of a matrix tensor: its first dimension by the product of the others.
std::pair<int, int> matrixShape(const std::vector<int64_t>& shape) {
    // A shape of [1280, 80, 3] becomes 1280 rows of 240 columns, and a single dimension [n]
    // becomes n rows of one column.
    int64_t columns = 1;
    for (size_t i = 1; i < shape.size(); ++i) columns *= shape[i];
    return {shape.empty() ? 0 : int(shape[0]), int(columns)};
}

// The source is read a few megabytes at a time, and each part's pages given back once copied.
constexpr size_t kBlockBytes = size_t(4) << 20;

}  // namespace

WhisperMatrix WhisperSafetensors::matrix(const std::string& name, const std::vector<int64_t>& shape,
                                         bool halfPrecision) const {
    const Entry& entry = checked(name, shape);
    const auto [rows, columns] = matrixShape(shape);
    const WhisperMatrix::Precision stored = storedPrecision(entry.dtype);
    // Tensors already in 16 bits are copied bit for bit whatever halfPrecision says; only fp32
    // ones can go on to the conversion.
    if (stored != WhisperMatrix::Precision::f32 || !halfPrecision) {
        WhisperMatrix matrix(rows, columns, stored);
        for (size_t offset = 0; offset < entry.bytes; offset += kBlockBytes) {
            const size_t bytes = std::min(kBlockBytes, entry.bytes - offset);
            std::memcpy(matrix.data() + offset, entry.data + offset, bytes);
            release(entry.data + offset, entry.data + offset + bytes);
        }
        return matrix;
    }
    // fp32 to fp16, unless a value lies beyond the fp16 range: then the matrix stays in fp32.
    WhisperMatrix matrix(rows, columns, WhisperMatrix::Precision::f16);
    const WhisperKernels::Set& kernels = WhisperKernels::best();
    std::vector<float> block(kBlockBytes / sizeof(float));
    auto* out = reinterpret_cast<uint16_t*>(matrix.data());
    for (size_t offset = 0; offset < entry.bytes; offset += kBlockBytes) {
        const size_t bytes = std::min(kBlockBytes, entry.bytes - offset);
        const size_t count = bytes / sizeof(float);
        std::memcpy(block.data(), entry.data + offset, bytes);
        // The largest finite fp16 value is 65504; 65520 lies halfway to the next step, 65536, and
        // would round to infinity. Infinities and NaNs in the source are let through, as fp16 can
        // hold them. On a value too large the half-done matrix is dropped and the tensor read
        // again from the start, its released pages coming back from the file; passing false ends
        // the recursion after that one call.
        for (size_t i = 0; i < count; ++i)
            if (std::isfinite(block[i]) && std::abs(block[i]) >= 65520.0f) return this->matrix(name, shape, false);
        // `offset` counts source bytes, so it is divided by 4 to get the element: the second block
        // starts at value 1048576.
        kernels.floatToHalf(block.data(), out + offset / sizeof(float), count);
        release(entry.data + offset, entry.data + offset + bytes);
    }
    return matrix;
}

WhisperMatrix::RowSource WhisperSafetensors::rows(const std::string& name, const std::vector<int64_t>& shape) const {
    // The checks run now, so a bad tensor is reported when the source is made and not at its first
    // row.
    const Entry& entry = checked(name, shape);
    const size_t columns = size_t(matrixShape(shape).second);
    const size_t size = elementSize(entry.dtype);
    const WhisperMatrix::Precision stored = storedPrecision(entry.dtype);
    // The function keeps a reference into this object's entries, so it must not outlive the
    // object. `released` marks how far pages have been given back and changes between calls, hence
    // `mutable`; the row buffer stays empty for fp32, which is copied directly.
    return [&entry, columns, size, stored, released = entry.data,
            values = std::vector<uint16_t>(stored == WhisperMatrix::Precision::f32 ? 0 : columns)](
               size_t r, float* out) mutable {
        const std::byte* row = entry.data + r * columns * size;
        if (stored == WhisperMatrix::Precision::f32) {
            if (columns != 0) std::memcpy(out, row, columns * sizeof(float));
        } else {
            // The row is copied out first: the file need not keep 16-bit values aligned.
            if (columns != 0) std::memcpy(values.data(), row, columns * size);
            const WhisperKernels::Set& kernels = WhisperKernels::best();
            (stored == WhisperMatrix::Precision::f16 ? kernels.halfToFloat : kernels.brainToFloat)(values.data(), out,
                                                                                                   columns);
        }
        const std::byte* end = row + columns * size;
        // Pages are given back once at least 4 MB have been read since the last time, or at the
        // tensor's final row. For fp16 rows of 1280 columns, 2560 bytes each, that is after 1639
        // rows. The mark only moves forward in this scheme when rows are read in order.
        if (end - released >= std::ptrdiff_t(kBlockBytes) || end == entry.data + entry.bytes) {
            release(released, end);
            released = end;
        }
    };
}
