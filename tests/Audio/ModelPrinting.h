/*
 * Overloads GoogleTest's PrintTo for the Qt strings and store states compared in the model tests,
 * so a failed check shows their text.
 */
#pragma once

#include "Audio/ModelStore.h"

#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for the model tests.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
inline void PrintTo(const ModelStore::State& state, std::ostream* out) {
    // Indexed by the number of the kind, so the names must follow the order of the enumeration.
    static const char* const names[] = {"notDownloaded", "downloading", "downloaded", "preparing", "ready", "failed"};
    *out << names[static_cast<int>(state.kind)];
    if (state.kind == ModelStore::State::Kind::downloading) *out << ' ' << state.fraction;
    if (state.kind == ModelStore::State::Kind::failed) *out << " \"" << state.message.toStdString() << '"';
}
