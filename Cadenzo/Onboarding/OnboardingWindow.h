#pragma once

#include "OnboardingEnvironment.h"

class QWidget;

// The onboarding window: one process-wide slot holding it or nothing. Main thread only.
namespace OnboardingWindow {

// The settings key that records that the onboarding has been opened.
inline constexpr const char* kDoneKey = "onboarding.done";

// The window in the slot, or none.
QWidget* current();

// Opens the onboarding: first writes true under "onboarding.done" (every time, before any
// window exists); then brings the window in the slot to the front, as it was left; or else makes
// a new one, 640 by 480 points, titled and closable but neither resizable nor minimisable,
// centred on the screen, raised, activated and kept in the slot. Closing it with its close
// button only hides it; skip and finish close it and empty the slot.
void show(const OnboardingEnvironment& environment);

// The finish action: closes the window in the slot and empties the slot.
void finish();

}  // namespace OnboardingWindow
