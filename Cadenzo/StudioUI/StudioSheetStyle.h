#pragma once

#include "InterfaceKit/Tokens.h"

class QLabel;
class QWidget;

// What the studio window and its sheets share in look: the backdrop's glass and text in paper.
namespace StudioSheetStyle {

// The fluted backdrop: wider, weaker ribs while the system saves power.
Tokens::Flute flute(bool lowPowerMode);

// Text of `widget` and its children in paper.
void applyPaperText(QWidget* widget);

// The label's text in paper at `opacity`.
void setTextOpacity(QLabel* label, double opacity);

}  // namespace StudioSheetStyle
