#pragma once

#include <Qt>

class QWidget;

// The window set-up every prompter window shares: no frame, never focused or activated, above
// other windows and on every workspace.
namespace PrompterWindowFlags {

Qt::WindowFlags notchPanel();
Qt::WindowFlags floatingPanel();
// The toast also lets every pointer event through.
Qt::WindowFlags toast();

// Attributes for a window that shows without activating and draws its own transparent corners.
void prepare(QWidget& window);
// After showing: asks the window manager for "above" and "sticky" (X11 only).
void keepAboveOnAllWorkspaces(QWidget& window);

}  // namespace PrompterWindowFlags
