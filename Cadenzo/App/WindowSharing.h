#pragma once

#include "Platform/CaptureExclusion.h"

class QWindow;

// Whether a window is one of the prompter's own (its notch and floating panels and its toast),
// told by the window set-up that every prompter window shares.
bool isPrompterWindow(const QWindow& window);

// For every window the application has at this moment, in the system's order, except the
// prompter's: keeps it out of screen capture when `hidden`, else lets it be captured again.
// The prompter's windows keep the exclusion they were made with.
void applyWindowSharing(bool hidden, CaptureExclusion& exclusion);
