#pragma once

#include <QString>

class QLabel;
class QWidget;

// The onboarding's texts: labels in the Heebo face, in paper white at a given opacity.
namespace OnboardingText {

// A label of `text` in Heebo at `size` points and `weight`, paper white at `opacity`, with
// `tracking` points between letters; wrapped onto as many lines as it needs when `wraps`.
QLabel* label(const QString& text, double size, int weight, double opacity = 1.0, double tracking = 0, bool wraps = true,
              QWidget* parent = nullptr);

}  // namespace OnboardingText
