#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

// One timed piece of text over the exported film. A project stores its captions inside
// project.json (see ProjectCoding); the exporter burns them in and writes them beside the
// film as SRT and WebVTT (see CaptionFiles.h).
struct Caption {
    QUuid id;                  // fresh for every caption the builder makes
    double start = 0;          // seconds on the film's time line
    double end = 0;
    QStringList lines;         // display lines, top to bottom; may hold directional isolates
    bool needsReview = false;  // a word came from the recogniser rather than the script
    QList<double> wordStarts;  // start time of every word, in word order

    // All six fields, lines as Unicode text, lists element by element.
    friend bool operator==(const Caption& a, const Caption& b);
};
