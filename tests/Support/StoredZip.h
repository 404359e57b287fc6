#pragma once

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>
#include <optional>

// ZIP archives written byte by byte with stored (uncompressed) entries, for tests that need
// what a ZIP writer will not make: extra fields of their own, names written twice, sizes
// that lie, or many megabytes without the cost of compressing them.
namespace StoredZip {

struct Entry {
    QByteArray name;
    QByteArray data;
    QByteArray extra;                            // raw extra fields, in both headers
    std::optional<std::uint32_t> declaredSize;   // written in place of the real sizes
};

inline std::uint32_t crc32(const QByteArray& data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data) crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// An Info-ZIP Unicode path extra field naming the entry `unicodeName`; `headerName` is the
// name written in the headers, whose checksum the field carries.
inline QByteArray unicodePathField(const QByteArray& headerName, const QByteArray& unicodeName) {
    QByteArray field;
    auto put16 = [&](std::uint16_t v) { field.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8)); };
    put16(0x7075);
    put16(static_cast<std::uint16_t>(5 + unicodeName.size()));
    field.append('\x01');
    const std::uint32_t crc = crc32(headerName);
    for (int i = 0; i < 4; ++i) field.append(static_cast<char>((crc >> (8 * i)) & 0xFF));
    return field + unicodeName;
}

inline QByteArray build(const QList<Entry>& entries) {
    QByteArray out;
    QByteArray directory;
    auto put16 = [](QByteArray& to, std::uint32_t v) { to.append(static_cast<char>(v & 0xFF)).append(static_cast<char>((v >> 8) & 0xFF)); };
    auto put32 = [&](QByteArray& to, std::uint32_t v) {
        put16(to, v & 0xFFFF);
        put16(to, v >> 16);
    };
    for (const Entry& entry : entries) {
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc32(entry.data);
        const std::uint32_t size = entry.declaredSize.value_or(static_cast<std::uint32_t>(entry.data.size()));
        auto common = [&](QByteArray& to) {
            put16(to, 20);      // version needed
            put16(to, 0);       // flags
            put16(to, 0);       // stored
            put16(to, 0);       // time
            put16(to, 0x21);    // date: 1 January 1980
            put32(to, crc);
            put32(to, size);    // compressed
            put32(to, size);    // uncompressed
            put16(to, static_cast<std::uint32_t>(entry.name.size()));
            put16(to, static_cast<std::uint32_t>(entry.extra.size()));
        };
        put32(out, 0x04034b50);
        common(out);
        out += entry.name + entry.extra + entry.data;

        put32(directory, 0x02014b50);
        put16(directory, 20);   // version made by
        common(directory);
        put16(directory, 0);    // comment length
        put16(directory, 0);    // disk
        put16(directory, 0);    // internal attributes
        put32(directory, 0);    // external attributes
        put32(directory, offset);
        directory += entry.name + entry.extra;
    }
    const std::uint32_t directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

}  // namespace StoredZip
