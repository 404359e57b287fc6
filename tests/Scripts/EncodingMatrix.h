#pragma once

#include "MatrixCoding.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// A table of plain-text files built from sentences in many languages, each written in every
// encoding that writes it exactly: the whole file in that encoding, and the sentence pasted
// into a script kept in UTF-8 as one word, one line and several lines. Each file holds the
// text it must give, exactly, or where text was pasted, repaired: one U+FFFD a pasted byte
// beyond ASCII.
namespace EncodingMatrix {

enum class Kind { file, word, line, lines };

struct Cell {
    QString language;
    QString form;      // "heading" or "paragraph"
    QString encoding;  // of the sentence
    Kind kind = Kind::file;
    QString host;      // the language of the UTF-8 script it is pasted into; empty for a whole file
    QByteArray bytes;
    QString exact;
    QString repaired;  // as exact for a whole file, or where the sentence is written in ASCII
    std::optional<QString> leftOut;  // what it reads as in another encoding, where both read as text

    QString name() const;
};

extern const std::vector<MatrixCoding::LeftOut> kLeftOut;

using MatrixCoding::encode;
using MatrixCoding::Outcome;

std::vector<Cell> cells();

// How `decoded` (none: refused) reads the cell.
Outcome judge(const Cell& cell, const std::optional<QString>& decoded);

struct Tally : MatrixCoding::Tally {
    std::vector<QString> wrong;  // a line for each cell that reads as other text
};

Tally tally(const std::vector<Cell>& cells, const std::function<std::optional<QString>(const QByteArray&)>& decode);

}  // namespace EncodingMatrix
