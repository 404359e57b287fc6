#pragma once

#include <QString>

#include <optional>

// One section of a script, made by the markup parser from a cue heading or a slide marker;
// never stored.
struct Cue {
    qint64 id = 0;                 // position in the script's cue list, from 0
    QString name;                  // heading text, or the slide name of a bare marker; may be empty
    std::optional<qint64> slide;   // the slide number of the cue's marker (1 = first slide)
    qint64 firstParagraph = 0;     // index of the cue's first paragraph in the parsed list

    // The localised name of a cue made by a bare slide marker: "cue.slide %lld" with `number`.
    static QString slideName(qint64 number);

    // The name compares as Unicode text.
    friend bool operator==(const Cue& a, const Cue& b);
};
