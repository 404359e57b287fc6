#pragma once

#include <QString>

class AppModel;
class QWidget;

// Pictures of the running program for a person to look at, taken when the environment
// variable CADENZO_SCREENSHOT_DIR names a folder: a few frames of the opening over the library
// window; the first launch's onboarding window, when it opened, on each of its steps, after
// which it is finished; the screen with the library window, then the screen after the prompter
// was started on the selected script, twice a few seconds apart so the scrolling shows; then the
// settings window on each of its tabs; then the program quits.
// Real time, on the main thread.
namespace ScreenshotTour {

// The folder asked for; empty when no pictures are wanted.
QString folder();

// Starts the tour over `window`, which is already shown.
void start(AppModel& app, QWidget& window, const QString& folder);

}  // namespace ScreenshotTour
