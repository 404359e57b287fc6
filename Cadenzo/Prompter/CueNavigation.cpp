/*
 * Finds the neighbouring cue from the engine's offset and jumps there. Both searches stop at the
 * first match, so the starts must be in ascending order.
 */
#include "CueNavigation.h"

#include "PrompterEngine.h"

#include <cmath>

namespace CueNavigation {

std::optional<int> nextCueStart(const QList<int>& cueStarts, double offset)
{
    if (!std::isfinite(offset))
        return std::nullopt;
    for (int start : cueStarts) {
        // With starts 0, 4 and 9, offset 3.6 counts as on 4, so the next is 9.
        if (offset + 0.5 < start)
            return start;
    }
    return std::nullopt;
}

std::optional<int> previousCueStart(const QList<int>& cueStarts, double offset)
{
    if (!std::isfinite(offset))
        return std::nullopt;
    for (auto it = cueStarts.crbegin(); it != cueStarts.crend(); ++it) {
        // Likewise offset 4.4 counts as on 4, so the previous is 0.
        if (offset - 0.5 > *it)
            return *it;
    }
    return std::nullopt;
}

void goToNextCue(PrompterEngine& engine)
{
    if (auto start = nextCueStart(engine.cueStarts(), engine.offset()))
        engine.jump(*start);
}

void goToPreviousCue(PrompterEngine& engine)
{
    if (auto start = previousCueStart(engine.cueStarts(), engine.offset()))
        engine.jump(*start);
}

} // namespace CueNavigation
