#pragma once

#include "Studio/StudioCapture.h"
#include "Studio/StudioModel.h"

#include <QList>
#include <QString>

// What the record controls show for a phase of the recording flow, in order, and when the
// record button may be pressed. Plain values; the widget builds itself from them.
struct RecordControlsContent {
    enum class Item { phaseLabel, countdown, recordingDot, spinner, stopButton, recordButton };

    QList<Item> items;
    QString symbol;     // the phase label's symbol; empty for none
    QString labelText;  // the phase label's text, localised
    int countdown = 0;  // the seconds the countdown shows

    // Sentence numbers are shown counting from 1.
    static RecordControlsContent forPhase(const StudioModel::Phase& phase);

    friend bool operator==(const RecordControlsContent&, const RecordControlsContent&) = default;
};

// Recording needs a step to record and a camera that runs and is not already recording.
bool recordEnabled(bool hasSelectedStep, StudioCapture::State::Kind capture);
