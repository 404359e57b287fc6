#include "NotchReveal.h"

#include <algorithm>

void NotchReveal::advance(double seconds) {
    if (seconds <= 0) return;
    double left = std::min(seconds, kMaxStep);
    // A remainder below a nanosecond is rounding, not a step of its own.
    while (left > 1e-9) {
        const double h = std::min(left, kSubStep);
        subStep(h);
        left -= h;
    }
}

void NotchReveal::subStep(double h) {
    const auto closeShape = [this] {
        if (shape.target != 0) {
            shape.target = 0;
            shape.response = style.closeResponse;
            shape.damping = style.closeDamping;
        }
    };

    if (!reduceMotion) {
        shape.step(h);
        if (isOpen) {
            if (content.target != 1 && shape.value >= style.contentStart) {
                content.target = 1;
                content.response = style.contentInResponse;
            }
            content.step(h);
        } else {
            content.step(h);
            if (content.value <= 0.5) closeShape();
        }
        return;
    }

    if (isOpen) {
        if (content.target != 1) {
            content.target = 1;
            content.response = 0.2;
        }
        content.step(h);
    } else {
        if (content.value < 0.01) {
            shape.value = 0;
            shape.velocity = 0;
        }
        content.step(h);
        closeShape();
    }
}

std::vector<NotchReveal> NotchReveal::frames(double step, double duration) const {
    std::vector<NotchReveal> result{*this};
    if (!(step > 0)) return result;  // a step that advances nothing would never end the plan
    NotchReveal state = *this;
    // Elapsed time as steps × step, so that 2 s of 1/120 s steps is 240 steps, not 241 from
    // a sum that falls short by rounding.
    for (long steps = 0; !state.isSettled() && double(steps) * step < duration; ++steps) {
        state.advance(step);
        result.push_back(state);
    }
    return result;
}

float NotchReveal::surfaceOpacity() const {
    if (reduceMotion) return float(std::clamp(content.value * 1.4, 0.0, 1.0));
    if (style.surfaceFade <= 0) return 1;
    const double p = std::min(std::max(shape.value, 0.0) / style.surfaceFade, 1.0);
    return float(p * p * (3 - 2 * p));
}
