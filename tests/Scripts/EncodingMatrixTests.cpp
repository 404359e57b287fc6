// Plain-text import over a table the test builds: sentences in many languages, each written in
// every encoding that writes it exactly, as a whole file and pasted into scripts kept in UTF-8.
// Every file must give its text exactly, or (pasted text only) with one U+FFFD a pasted byte
// beyond ASCII, or be refused: never other text.
#include "EncodingMatrix.h"

#include "Scripts/PlainTextDecoder.h"

#include <gtest/gtest.h>

#include <iostream>

TEST(EncodingMatrix, everySentenceInEveryEncodingReadsAsWrittenRepairedOrNotAtAll) {
    const std::vector<EncodingMatrix::Cell> cells = EncodingMatrix::cells();
    const EncodingMatrix::Tally tally = EncodingMatrix::tally(cells, PlainTextDecoder::decode);
    std::cout << tally.summary().toStdString() << '\n';
    for (const QString& line : tally.wrong) ADD_FAILURE() << line.toStdString();
    // A byte-order mark leaves no doubt.
    for (const EncodingMatrix::Cell& cell : cells) {
        if (cell.encoding.endsWith(u"+mark")) {
            EXPECT_EQ(EncodingMatrix::judge(cell, PlainTextDecoder::decode(cell.bytes)), EncodingMatrix::Outcome::exact) << cell.name().toStdString();
        }
    }
}
