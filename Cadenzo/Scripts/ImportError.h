#pragma once

#include "Platform/LocalizedError.h"

#include <QString>

namespace ScriptImporter {

// The import's own failures. Other failures (a file that cannot be read, an archive that is
// not a ZIP archive) arrive as the reading layer's own LocalizedError.
class ImportError : public LocalizedError {
public:
    enum class Kind { unsupported, unreadable, empty, tooLarge, textTooLarge, unknownEncoding, damagedUtf8 };

    // `extension` lower-cased, as the file had it.
    static ImportError unsupported(const QString& extension) { return ImportError(Kind::unsupported, extension); }
    // The file name, or the path of the archive entry that is missing.
    static ImportError unreadable(const QString& name) { return ImportError(Kind::unreadable, name); }
    static ImportError empty() { return ImportError(Kind::empty, QString()); }
    static ImportError tooLarge() { return ImportError(Kind::tooLarge, QString()); }
    // A plain-text file past kPlainTextSizeLimit.
    static ImportError textTooLarge() { return ImportError(Kind::textTooLarge, QString()); }
    // A plain-text file whose bytes no encoding reads as text.
    static ImportError unknownEncoding() { return ImportError(Kind::unknownEncoding, QString()); }
    // A plain-text file that is UTF-8 in part, with too many bytes that are not to show it.
    static ImportError damagedUtf8() { return ImportError(Kind::damagedUtf8, QString()); }

    Kind kind() const { return m_kind; }
    const QString& payload() const { return m_payload; }
    QString localizedDescription() const override;

    bool operator==(const ImportError& other) const { return m_kind == other.m_kind && m_payload == other.m_payload; }

private:
    ImportError(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind;
    QString m_payload;
};

// Files and archive entries larger than this (50 MiB) are not read.
inline constexpr qint64 kImportSizeLimit = 52'428'800;
// What one document may inflate from its archive in all: room for one entry at the limit
// and the parts around it, not for a small archive whose parts name one another many times.
inline constexpr qint64 kImportInflatedLimit = 2 * kImportSizeLimit;
// The longest text, in UTF-16 code units, that one document may yield.
inline constexpr qint64 kImportTextLimit = kImportSizeLimit;
// Plain-text files larger than this (16 MiB, some thousand hours of reading) are no script
// and are not read.
inline constexpr qint64 kPlainTextSizeLimit = 16 * 1024 * 1024;

}  // namespace ScriptImporter
