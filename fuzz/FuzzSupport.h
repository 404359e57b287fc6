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
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace Fuzz
