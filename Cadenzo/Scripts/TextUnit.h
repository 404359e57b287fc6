#pragma once

#include "TextDirection.h"

#include <QList>
#include <QString>
#include <QStringView>

// One word of a paragraph, split into leading characters, core and trailing characters.
// A word holding characters that run against the paragraph's direction (Latin letters or
// ASCII digits in a right-to-left paragraph, Hebrew or Arabic letters in a left-to-right
// one) is `isolated`: its core is that run, and the prompter shows it inside a directional
// isolate. Any other word is its own core with empty leading and trailing text.
struct TextUnit {
    QString leading;
    QString core;
    QString trailing;
    bool isolated = false;

    // A span of a text in UTF-16 positions: [start, end).
    struct Range {
        qsizetype start = 0;
        qsizetype end = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    TextUnit() = default;
    TextUnit(QString leading, QString core, QString trailing, bool isolated)
        : leading(std::move(leading)), core(std::move(core)), trailing(std::move(trailing)), isolated(isolated) {}
    // The unit of one word (a text without white space) in a paragraph of `direction`.
    TextUnit(QStringView word, TextDirection direction);

    // The units of a paragraph: one per white-space separated word, with each run of
    // isolated words that no punctuation interrupts merged into one unit (cores joined by
    // single spaces).
    static QList<TextUnit> units(QStringView paragraph, TextDirection direction);

    // One unit per space-separated word of the core (the first keeps `leading`, the last
    // `trailing`); a core without a space gives the unit itself.
    QList<TextUnit> splitAtSpaces() const;

    // The spans of `text` covered by the cores of its isolated units, merged as units() merges.
    static QList<Range> coreRanges(QStringView text, TextDirection direction);

    // Texts compare as Unicode text (canonically equivalent texts are equal).
    friend bool operator==(const TextUnit& a, const TextUnit& b);
};
