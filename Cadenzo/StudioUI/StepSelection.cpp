/*
 * Moves the model's selection first, then the prompter, and only while idle.
 */
#include "StepSelection.h"

#include "Studio/StudioModel.h"

void selectStep(StudioModel& model, const QUuid& step) {
    if (model.phase().kind != StudioModel::Phase::Kind::idle) return;
    model.setSelectedStepID(step);
    model.showOnPrompter(std::nullopt);
}
