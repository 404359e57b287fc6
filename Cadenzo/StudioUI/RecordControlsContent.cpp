/*
 * Translates a phase into the parts the strip shows, in their order, with the values they need,
 * and decides when recording can be started. Nothing is kept between calls, and fields a phase
 * does not use keep their defaults, so comparing two contents tells whether the strip must change.
 */
#include "RecordControlsContent.h"

#include "Platform/Localization.h"

RecordControlsContent RecordControlsContent::forPhase(const StudioModel::Phase& phase) {
    using Kind = StudioModel::Phase::Kind;
    RecordControlsContent content;
    switch (phase.kind) {
    case Kind::guiding:
        content.items = {Item::phaseLabel, Item::stopButton};
        content.symbol = QStringLiteral("ear");
        // Sentences are counted from 0 but shown from 1: index 0 reads as sentence 1. Without an
        // index the general text is used.
        content.labelText = phase.sentence
                                ? Localization::format(QStringLiteral("studio.phase.guidingSentence %lld"), *phase.sentence + 1)
                                : Localization::text(QStringLiteral("studio.phase.guiding"));
        break;
    case Kind::countdown:
        content.items = {Item::countdown, Item::stopButton};
        content.countdown = phase.seconds;
        break;
    case Kind::recording:
        content.items = {Item::recordingDot, Item::phaseLabel, Item::stopButton};
        content.labelText =
            phase.sentence ? Localization::format(QStringLiteral("studio.phase.recordingSentence %lld"), *phase.sentence + 1)
                           : Localization::text(QStringLiteral("studio.phase.recording"));
        break;
    case Kind::saving: content.items = {Item::spinner}; break;
    case Kind::idle: content.items = {Item::recordButton}; break;
    }
    return content;
}

// Both conditions must hold; any capture state other than running disables recording.
bool recordEnabled(bool hasSelectedStep, StudioCapture::State::Kind capture) {
    return hasSelectedStep && capture == StudioCapture::State::Kind::running;
}
