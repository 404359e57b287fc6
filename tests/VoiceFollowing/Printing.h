/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup, since they share the
 * global namespace with the Qt types.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

inline QString u8(const char* text) { return QString::fromUtf8(text); }
