#pragma once

#include "Scripts/UnicodeText.h"

#include <QString>

// One recognised word or phrase on a time line, in seconds from the line's start. Made by the
// caption transcriber, read by the caption builder; never stored.
struct TimedWord {
    QString text;
    double start = 0;
    double end = 0;

    friend bool operator==(const TimedWord& a, const TimedWord& b) {
        return UnicodeText::equal(a.text, b.text) && a.start == b.start && a.end == b.end;
    }
};
