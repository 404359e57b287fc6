#pragma once

#include "RevealSpring.h"

#include <vector>

// The open/close state of the prompter shape: a shape spring (0 = resting in the camera
// cutout, 1 = fully open) and a content spring (0 = text hidden, 1 = shown), stepped together
// so that the shape leads when opening and the text leads when closing.
struct NotchReveal {
    struct Style {
        double openResponse = 0.42;       // shape spring while opening
        double openDamping = 1.0;
        double closeResponse = 0.3;       // shape spring while closing
        double closeDamping = 1.0;
        double contentStart = 0.5;        // shape value at which the content starts to appear
        double contentInResponse = 0.26;  // content spring when appearing
        double contentOutResponse = 0.11; // content spring when disappearing
        double widthLead = 1.12;          // exponent that lets the width run ahead of the height
        double contentRise = 3;           // points the content sits higher while hidden
        double contentScale = 0.985;      // content scale while hidden
        double surfaceFade = 0.05;        // shape value over which the black surface fades in
        friend bool operator==(const Style&, const Style&) = default;
    };

    static constexpr double kSubStep = 1.0 / 120;
    static constexpr double kMaxStep = 0.1;

    Style style;
    RevealSpring shape{1, 0, 1, 0.4, 1};
    RevealSpring content{1, 0, 1, 0.4, 1};
    bool isOpen = true;         // the direction asked for last
    bool reduceMotion = false;  // the reduce-motion setting at the last open or close

    bool isSettled() const { return shape.isSettled() && content.isSettled(); }

    // Advances both springs by `seconds` (cut to 0.1 s; nothing for 0 or less), in sub-steps of
    // 1/120 s with a shorter last one.
    void advance(double seconds);

    // This state followed by the state after each step of `step` seconds, until both springs
    // have settled or `duration` seconds have been simulated.
    std::vector<NotchReveal> frames(double step, double duration) const;

    // Opacity of the black surface in this state.
    float surfaceOpacity() const;

    friend bool operator==(const NotchReveal&, const NotchReveal&) = default;

private:
    void subStep(double h);
};
