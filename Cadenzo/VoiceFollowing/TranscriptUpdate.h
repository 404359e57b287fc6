#pragma once

#include <QString>

// One update of a speech engine's stream. The system engines send the whole transcript of the
// run (each finalised segment preceded by a space, then a space and the current hypothesis);
// the Whisper engine the transcript of its current window. Only `text` is read.
struct TranscriptUpdate {
    QString text;
    bool isFinal = false;
    double audioTime = 0;  // seconds of audio fed when the update was made

    friend bool operator==(const TranscriptUpdate&, const TranscriptUpdate&) = default;
};
