#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "LocalizedError.h"

// ZIP archives held in memory: reading entries of Office documents and writing a Word file.

// A failure of the archive itself (not a ZIP archive, a damaged entry, a bad checksum).
class ZipArchiveError : public DescribedError {
public:
    using DescribedError::DescribedError;
};

class ZipReader {
public:
    virtual ~ZipReader() = default;
    // The declared uncompressed size of the entry at exactly `path`, or none when there is no
    // such entry. Entries are looked up, never listed.
    virtual std::optional<std::uint64_t> uncompressedSize(const QString& path) const = 0;
    // Inflates the entry in chunks of `chunkSize` bytes, verifying its CRC-32, and hands each
    // chunk to `onChunk`, which may stop the extraction by throwing. Throws ZipArchiveError when
    // the entry is missing or damaged.
    virtual void extract(const QString& path, std::size_t chunkSize,
                         const std::function<void(const char* data, std::size_t size)>& onChunk) const = 0;
};

// Opens an archive from bytes; throws ZipArchiveError when they are not a ZIP archive or the
// archive is damaged (a directory libzip cannot read, two entries that resolve to one name),
// std::bad_alloc when memory runs out. The reader keeps its own copy of the bytes.
std::unique_ptr<ZipReader> openZipArchive(const QByteArray& bytes);

class ZipWriter {
public:
    virtual ~ZipWriter() = default;
    // Adds a deflate-compressed file entry. Throws ZipArchiveError.
    virtual void addFile(const QString& path, const QByteArray& contents, const QDateTime& modified) = 0;
    // The finished archive's bytes; throws ZipArchiveError. The writer is spent afterwards.
    virtual QByteArray finish() = 0;
};

// Creates an empty archive in memory; throws ZipArchiveError.
std::unique_ptr<ZipWriter> createZipArchive();
