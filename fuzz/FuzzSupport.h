#pragma once

// What the harnesses share: the input as Qt bytes or text, a file holding it for parsers that
// read a path, and a check that stops the run with a message when an invariant breaks.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace Fuzz {

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Writes `content` to a file named `name` in a folder of this process's own and returns its
// path; the file is replaced on each call.
inline QString file(const QString& name, const QByteArray& content) {
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/cadenzo-fuzz-XXXXXX"));
    const QString path = folder.path() + QLatin1Char('/') + name;
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(content);
    return path;
}

// An invariant of the parser broke: report it and stop, so libFuzzer keeps the input.
[[noreturn]] inline void broken(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

// A value the reader accepted (a `kind` of file or object) must write again, and reading what
// was written must give the same value.
template <typename Value, typename Encode, typename Decode>
void writesBack(const std::optional<Value>& read, Encode encode, Decode decode, const char* kind) {
    if (!read) return;
    const auto written = encode(*read);
    if (!written) broken(std::string("a ") + kind + " that was read cannot be written");
    const std::optional<Value> again = decode(*written);
    if (!again || !(*again == *read)) broken(std::string("a written ") + kind + " reads back differently");
}

}  // namespace Fuzz
