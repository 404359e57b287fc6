#pragma once

#include <QList>

#include <optional>

class PrompterEngine;

// The rule every "next cue" and "previous cue" control shares (menu items, hotkeys, the phone
// remote). A reading position within half a line of a cue start counts as being on that cue, so
// "previous" from there goes to the cue before it and "next" goes past it.
namespace CueNavigation {

// The first cue start strictly after offset + 0.5; none when no start qualifies.
std::optional<int> nextCueStart(const QList<int>& cueStarts, double offset);
// The last cue start strictly before offset - 0.5; none when no start qualifies.
std::optional<int> previousCueStart(const QList<int>& cueStarts, double offset);

// Jumps the engine to the next or previous cue start; does nothing when there is none.
void goToNextCue(PrompterEngine& engine);
void goToPreviousCue(PrompterEngine& engine);

} // namespace CueNavigation
