/*
 * Checks the text of WebVTT and SRT documents made from caption lists: timestamps, cue numbers,
 * blank lines and the right-to-left mark put before lines that need it. Whole documents are
 * compared as exact strings or UTF-8 bytes, so a single extra newline fails.
 */
#include "Studio/CaptionFiles.h"

#include "StudioPrinting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Nothing is validated, so a test can pass an end before its start. The id is random on each call,
// and the expected documents do not depend on it.
Caption caption(double start, double end, QStringList lines) {
    Caption made;
    made.id = QUuid::createUuid();
    made.start = start;
    made.end = end;
    made.lines = std::move(lines);
    return made;
}

TEST(CaptionFiles, timestampsRoundToTheMillisecondWithHalvesAwayFromZero) {
    struct Case {
        double seconds;
        const char* separator;
        const char* expected;
    };
    // Rounding has to come before the split into fields: 59.9996 s becomes 60000 ms and carries
    // into the minute instead of showing 60 seconds. Negative and NaN times give zero. Hours are
    // padded to two digits but may grow, as 360000 s is 100 hours.
    const Case kCases[] = {
        {0, ".", "00:00:00.000"},
        {3.2, ".", "00:00:03.200"},
        {3.2004, ".", "00:00:03.200"},
        {3.2005, ".", "00:00:03.201"},
        {61.5, ".", "00:01:01.500"},
        {3725.25, ",", "01:02:05,250"},
        {59.9996, ".", "00:01:00.000"},
        {0.0004, ".", "00:00:00.000"},
        {-1, ".", "00:00:00.000"},
        {std::numeric_limits<double>::quiet_NaN(), ",", "00:00:00,000"},
        {36000, ".", "10:00:00.000"},
        {360000, ".", "100:00:00.000"},
        {360000, ",", "100:00:00,000"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(subtitleTimestamp(c.seconds, QString::fromLatin1(c.separator)), QString::fromLatin1(c.expected))
            << c.seconds;
    }
    // An endless time gives some finite stamp, never undefined arithmetic.
    EXPECT_FALSE(subtitleTimestamp(std::numeric_limits<double>::infinity(), u8(".")).isEmpty());
}

// Two captions: two Hebrew lines, then one Latin line.
QList<Caption> workedExample() {
    return {caption(0.5, 2.25, {u8("שלום לכולם"), u8("ברוכים הבאים")}), caption(2.3, 4.0, {u8("Welcome")})};
}

TEST(CaptionFiles, webVTTOfTheWorkedExampleIsByteExact) {
    // The bytes E2 80 8F are U+200F, the right-to-left mark. It precedes each Hebrew line, not
    // just the first of a cue, and is absent before "Welcome". A blank line separates the cues,
    // but only one newline follows the last.
    const QByteArray expected = "WEBVTT\n"
                                "\n"
                                "00:00:00.500 --> 00:00:02.250\n"
                                "\xE2\x80\x8F" "שלום לכולם\n"
                                "\xE2\x80\x8F" "ברוכים הבאים\n"
                                "\n"
                                "00:00:02.300 --> 00:00:04.000\n"
                                "Welcome\n";
    EXPECT_EQ(webVTT(workedExample()).toUtf8(), expected);
}

TEST(CaptionFiles, srtOfTheWorkedExampleIsByteExact) {
    // SRT differs in having no header, numbering its cues from 1 and writing a comma before the
    // milliseconds.
    const QByteArray expected = "1\n"
                                "00:00:00,500 --> 00:00:02,250\n"
                                "\xE2\x80\x8F" "שלום לכולם\n"
                                "\xE2\x80\x8F" "ברוכים הבאים\n"
                                "\n"
                                "2\n"
                                "00:00:02,300 --> 00:00:04,000\n"
                                "Welcome\n";
    EXPECT_EQ(srt(workedExample()).toUtf8(), expected);
}

TEST(CaptionFiles, emptyListsAndEmptyCaptions) {
    // The closing newline is written even when there are no cues, after the WebVTT header and its
    // blank line.
    EXPECT_EQ(webVTT({}), u8("WEBVTT\n\n\n"));
    EXPECT_EQ(srt({}), u8("\n"));
    // A caption without lines has an empty cue text; times after each other are kept as given.
    const QList<Caption> reversed{caption(5, 3, {})};
    EXPECT_EQ(webVTT(reversed), u8("WEBVTT\n\n00:00:05.000 --> 00:00:03.000\n\n"));
    EXPECT_EQ(srt(reversed), u8("1\n00:00:05,000 --> 00:00:03,000\n\n"));
}

TEST(CaptionFiles, rightToLeftLinesGetTheMarkAndKeepTheirIsolates) {
    struct Case {
        const char* line;
        bool marked;
    };
    // The first letter decides, and letters inside an isolate count. The Unicode paragraph rule
    // skips isolated text and would find the Hebrew word after "Apple"; here "Apple" decides, so
    // no mark is added. Digits and punctuation decide nothing, and a line of only those is marked.
    const Case kCases[] = {
        {"שלום עולם", true},
        {"12:30 — 45%", true},          // no letter at all
        {"...", true},
        {"Hello world", false},
        {"שלום to everyone", true},      // the first strong letter is Hebrew
        {"Apple של", false},
        {"\u2066Apple\u2069 של", false},   // the isolate is not what decides
        {"\u2067שלום\u2069 Apple", true},
        {"مرحبا", true},
    };
    for (const Case& c : kCases) {
        const QString line = u8(c.line);
        // The mark is only put in front; the line itself, isolates included, must come through
        // unchanged.
        const QString expected = (c.marked ? QString(QChar(0x200F)) : QString()) + line;
        EXPECT_EQ(srt({caption(0, 1, {line})}), u8("1\n00:00:00,000 --> 00:00:01,000\n") + expected + u8("\n")) << c.line;
        EXPECT_EQ(webVTT({caption(0, 1, {line})}), u8("WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n") + expected + u8("\n"))
            << c.line;
    }
    // A Hebrew line with an isolated Latin word: isolates kept, mark in front.
    const QString isolated = u8("ברוכים הבאים ל\u2066Cadenzo Studio\u2069 היום");
    EXPECT_TRUE(srt({caption(0, 1, {isolated})}).contains(QChar(0x200F) + isolated + QLatin1Char('\n')));
}

TEST(CaptionFiles, srtNumbersFollowListPositions) {
    QList<Caption> captions;
    // Twelve captions take the numbering past one digit. Numbers start at 1 and times at 0, so the
    // caption starting at 9 s is number 10.
    for (int i = 0; i < 12; ++i) captions.append(caption(i, i + 0.5, {u8("line")}));
    const QString document = srt(captions);
    EXPECT_TRUE(document.startsWith(u8("1\n00:00:00,000 --> ")));
    EXPECT_TRUE(document.contains(u8("\n\n10\n00:00:09,000 --> 00:00:09,500\nline\n\n11\n")));
    EXPECT_TRUE(document.endsWith(u8("\n\n12\n00:00:11,000 --> 00:00:11,500\nline\n")));
}

}  // namespace
