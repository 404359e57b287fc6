#pragma once

// A damped spring, stepped with the exact solution of the oscillator. A damping ratio of 1 or
// more is used as critical damping.
struct RevealSpring {
    double value = 0;     // current position
    double velocity = 0;  // units per second
    double target = 0;    // rest position
    double response = 0;  // period of the undamped oscillation, seconds (at least 0.01 is used)
    double damping = 1;   // damping ratio (at least 0.05 is used)

    static constexpr double kRestDistance = 0.0004;
    static constexpr double kRestVelocity = 0.004;

    // Close enough to the target and slow enough to count as at rest.
    bool isSettled() const;
    // Advances by `h` seconds; a settled spring snaps exactly to its target, velocity 0.
    void step(double h);

    friend bool operator==(const RevealSpring&, const RevealSpring&) = default;
};
