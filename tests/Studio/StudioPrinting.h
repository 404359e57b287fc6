/*
 * Lets GoogleTest print Qt texts and studio values readably in failed expectations, through
 * PrintTo overloads it picks by argument type, and supplies the short text helper the tests use.
 */
#pragma once

#include "Studio/RecordingProject.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for Qt texts and the studio's values.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* out) { *out << '\n' << bytes.toStdString() << '\n'; }
inline void PrintTo(const RecordingStep& step, std::ostream* out) {
    *out << "step \"" << step.title.toStdString() << "\" \"" << step.text.toStdString() << "\" (" << step.takes.size()
         << " takes)";
}
inline void PrintTo(const RecordingProject& project, std::ostream* out) {
    *out << "project " << project.id.toString().toStdString() << " \"" << project.title.toStdString() << "\" ("
         << project.steps.size() << " steps)";
}

// Followed by a parenthesis, u8 is an ordinary name and not the literal prefix, so u8("a") calls
// this.
inline QString u8(const char* text) { return QString::fromUtf8(text); }
