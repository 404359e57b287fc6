// The ZIP layer on libzip.
#include "ZipArchive.h"

#include "Localization.h"

#include <QSet>

#include <zip.h>

#include <list>
#include <new>
#include <vector>

namespace {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct ZipSourceReleaser {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;
using ZipSourceHandle = std::unique_ptr<zip_source_t, ZipSourceReleaser>;

QString describe(zip_error_t* error) { return QString::fromUtf8(zip_error_strerror(error)); }

QString describe(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = describe(&error);
    zip_error_fini(&error);
    return text;
}

// Why an archive could not be opened. libzip reports what it cannot make sense of (sizes of
// 0xFFFFFFFF without their ZIP64 field, a directory pointing past the data, ...) in codes
// such as "No such file" that mean nothing to the reader of an alert.
[[noreturn]] void throwOpenFailure(zip_error_t* error) {
    const int code = zip_error_code_zip(error);
    const QString text = describe(error);
    zip_error_fini(error);
    if (code == ZIP_ER_MEMORY) throw std::bad_alloc();
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_MULTIDISK || code == ZIP_ER_ENCRNOTSUPP) throw ZipArchiveError(text);
    throw ZipArchiveError(Localization::text(QStringLiteral("archive.error.damaged")));
}

class LibzipReader final : public ZipReader {
public:
    explicit LibzipReader(const QByteArray& bytes) : m_bytes(bytes) {
        // libzip takes empty data for an empty archive; no ZIP archive is shorter than its
        // 22-byte end-of-central-directory record.
        if (m_bytes.size() < 22) throw ZipArchiveError(describe(ZIP_ER_NOZIP));
        zip_error_t error;
        zip_error_init(&error);
        ZipSourceHandle source(zip_source_buffer_create(m_bytes.constData(), static_cast<zip_uint64_t>(m_bytes.size()), 0, &error));
        if (!source) {
            const QString text = describe(&error);
            zip_error_fini(&error);
            throw ZipArchiveError(text);
        }
        zip_t* archive = zip_open_from_source(source.get(), ZIP_RDONLY, &error);
        if (!archive) throwOpenFailure(&error);
        source.release();  // the archive owns the source now
        zip_error_fini(&error);
        m_archive.reset(archive);
        refuseRepeatedNames();
    }

    std::optional<std::uint64_t> uncompressedSize(const QString& path) const override {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(m_archive.get(), path.toUtf8().constData(), ZIP_FL_ENC_GUESS, &stat) != 0) return std::nullopt;
        if (!(stat.valid & ZIP_STAT_SIZE)) return std::uint64_t{0};
        return static_cast<std::uint64_t>(stat.size);
    }

    void extract(const QString& path, std::size_t chunkSize,
                 const std::function<void(const char*, std::size_t)>& onChunk) const override {
        ZipFileHandle file(zip_fopen(m_archive.get(), path.toUtf8().constData(), ZIP_FL_ENC_GUESS));
        if (!file) throw ZipArchiveError(QString::fromUtf8(zip_strerror(m_archive.get())));
        std::vector<char> buffer(std::max<std::size_t>(chunkSize, 1));
        for (;;) {
            // libzip checks the entry's CRC-32 when the last byte has been read.
            const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
            if (got < 0) throw ZipArchiveError(QString::fromUtf8(zip_file_strerror(file.get())));
            if (got == 0) break;
            onChunk(buffer.data(), static_cast<std::size_t>(got));
        }
    }

private:
    // Two entries that resolve to one name (the same name written twice, or one given
    // through a Unicode path field) leave it open which one a lookup finds: the archive is
    // damaged or made to mislead, and is refused.
    void refuseRepeatedNames() const {
        const zip_int64_t count = zip_get_num_entries(m_archive.get(), 0);
        QSet<QByteArray> names;
        names.reserve(static_cast<qsizetype>(std::max<zip_int64_t>(count, 0)));
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(m_archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
            if (name == nullptr) continue;
            const QByteArray key(name);
            if (names.contains(key)) throw ZipArchiveError(Localization::text(QStringLiteral("archive.error.damaged")));
            names.insert(key);
        }
    }

    QByteArray m_bytes;
    ZipHandle m_archive;
};

class LibzipWriter final : public ZipWriter {
public:
    LibzipWriter() {
        zip_error_t error;
        zip_error_init(&error);
        m_source.reset(zip_source_buffer_create(nullptr, 0, 0, &error));
        if (!m_source) {
            const QString text = describe(&error);
            zip_error_fini(&error);
            throw ZipArchiveError(text);
        }
        zip_source_keep(m_source.get());  // we read the bytes back after zip_close
        zip_t* archive = zip_open_from_source(m_source.get(), ZIP_TRUNCATE, &error);
        if (!archive) {
            const QString text = describe(&error);
            zip_error_fini(&error);
            throw ZipArchiveError(text);
        }
        zip_error_fini(&error);
        m_archive.reset(archive);
    }

    void addFile(const QString& path, const QByteArray& contents, const QDateTime& modified) override {
        if (!m_archive) throw ZipArchiveError(describe(ZIP_ER_INVAL));
        // libzip reads the data when the archive is closed, so the bytes stay alive until then.
        const QByteArray& kept = m_contents.emplace_back(contents);
        zip_source_t* source = zip_source_buffer(m_archive.get(), kept.constData(), static_cast<zip_uint64_t>(kept.size()), 0);
        if (!source) throw ZipArchiveError(QString::fromUtf8(zip_strerror(m_archive.get())));
        const zip_int64_t index = zip_file_add(m_archive.get(), path.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw ZipArchiveError(QString::fromUtf8(zip_strerror(m_archive.get())));
        }
        const auto entry = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(m_archive.get(), entry, ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_mtime(m_archive.get(), entry, static_cast<time_t>(modified.toSecsSinceEpoch()), 0) != 0)
            throw ZipArchiveError(QString::fromUtf8(zip_strerror(m_archive.get())));
    }

    QByteArray finish() override {
        if (!m_archive) throw ZipArchiveError(describe(ZIP_ER_INVAL));
        if (zip_close(m_archive.get()) != 0) throw ZipArchiveError(QString::fromUtf8(zip_strerror(m_archive.get())));
        m_archive.release();  // zip_close freed it
        m_contents.clear();
        zip_source_t* source = m_source.get();
        if (zip_source_open(source) != 0) throw ZipArchiveError(describe(zip_source_error(source)));
        QByteArray bytes;
        char buffer[16384];
        for (;;) {
            const zip_int64_t got = zip_source_read(source, buffer, sizeof buffer);
            if (got < 0) {
                zip_source_close(source);
                throw ZipArchiveError(describe(zip_source_error(source)));
            }
            if (got == 0) break;
            bytes.append(buffer, static_cast<qsizetype>(got));
        }
        zip_source_close(source);
        return bytes;
    }

private:
    ZipSourceHandle m_source;
    ZipHandle m_archive;
    std::list<QByteArray> m_contents;
};

}  // namespace

std::unique_ptr<ZipReader> openZipArchive(const QByteArray& bytes) { return std::make_unique<LibzipReader>(bytes); }

std::unique_ptr<ZipWriter> createZipArchive() { return std::make_unique<LibzipWriter>(); }
