#pragma once

class QWidget;

// Where the keyboard focus is: a ring drawn just outside the control that holds it, in the
// focus-ring style of the design constants. It shows when the focus arrives by the keyboard —
// Tab, Backtab, a shortcut, or any other move of the focus while the keyboard was the last thing
// used (arrows through a group of buttons, a window brought back by the keyboard) — and goes
// when the pointer is pressed or a click moves the focus. A window that loses the keyboard hides
// its ring until it gets it back.
//
// One mechanism for every window: `install()` watches the application's focus changes, and the
// ring is a widget of its own laid over the nearest ancestor with room for it, so controls paint
// nothing for it. It stays inside the window (along the window's edge it is drawn inside the
// control) and is cut off at a scroll area's edge as a control scrolled partly out of view is.
// A control tells only how its outline is shaped when that is not a rounded rectangle of the
// standard radius: a capsule, perhaps an enclosing one (a field drawn on a capsule).
// Main thread only.
namespace FocusRing {

// Starts showing the ring in every window of the application; later calls do nothing.
void install();

// The ring around `control` follows a capsule: `frame` (an enclosing widget, the control itself
// when none) rounded fully at its ends. Other controls are taken as rectangles rounded by the
// focus ring's corner radius.
void setCapsule(QWidget* control, QWidget* frame = nullptr);

// The control the ring is drawn around now; none while no ring shows.
QWidget* ringedControl();

}  // namespace FocusRing
