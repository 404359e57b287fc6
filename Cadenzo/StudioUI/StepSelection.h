#pragma once

#include <QUuid>

class StudioModel;

// A click on a step (a row of the step list, a card of the timeline): while the studio is
// idle the step becomes the selected one and goes whole onto the prompter; in any other phase
// nothing happens.
void selectStep(StudioModel& model, const QUuid& step);
