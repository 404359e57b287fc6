/*
 * Makes recording steps, finds the take that stands for a step in the film, and compares steps.
 */
#include "RecordingStep.h"

#include "Scripts/UnicodeText.h"

RecordingStep RecordingStep::make(QString title, QString text) {
    RecordingStep step;
    step.id = QUuid::createUuid();
    step.title = std::move(title);
    step.text = std::move(text);
    return step;
}

const Take* RecordingStep::selectedTake() const {
    if (selectedTakeID) {
        for (const Take& take : takes) {
            if (take.id == *selectedTakeID) return &take;
        }
    }
    // While nothing is selected, a newly appended take therefore becomes the one that counts.
    return takes.isEmpty() ? nullptr : &takes.constLast();
}

bool operator==(const RecordingStep& a, const RecordingStep& b) {
    return a.id == b.id && UnicodeText::equal(a.title, b.title) && UnicodeText::equal(a.text, b.text) && a.takes == b.takes
        && a.selectedTakeID == b.selectedTakeID;
}
