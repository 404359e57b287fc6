#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One recording of a step: its movie file (or, for a take recorded a sentence at a time, its
// sentence clips) inside the project folder, and the part of it the film uses.
struct Take {
    QUuid id;
    QString file;                   // relative to the project folder: takes/<UUID>.mov
    double duration = 0;            // seconds
    QDateTime createdAt;
    bool isStarred = false;
    double trimIn = 0;              // seconds from the file's start; 0 uses it from the start
    std::optional<double> trimOut;  // seconds; none uses it to the end
    QStringList subclips;           // sentence clips, relative to the project folder

    // A new take with a fresh id. A duration that is not a finite number (a recording whose
    // length could not be told) counts as 0, so the project can still be saved.
    static Take make(QString file, double duration, QDateTime createdAt, QStringList subclips = {});

    // Sets the used part: a start below 0 or not a finite number becomes 0; an end that is
    // not a finite number means to the end of the file. The two are kept in the order given.
    void setTrim(double start, std::optional<double> end);

    // All fields; texts as Unicode text, time stamps as instants.
    friend bool operator==(const Take& a, const Take& b);
};
