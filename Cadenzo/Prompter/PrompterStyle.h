#pragma once

#include "InterfaceKit/FontRegistry.h"

// The type style of the prompter text: family, size in points, weight on the variable weight
// axis and the line pitch as a multiple of the size.
struct PrompterStyle {
    FontRegistry::Family family = FontRegistry::Family::heebo;
    double fontSize = 18;
    double weight = 400;
    double lineSpacing = 1.35;

    friend bool operator==(const PrompterStyle&, const PrompterStyle&) = default;
};
