/*
 * Fills in the callbacks through which the deck and the prompter call each other. The prompter's
 * visibility and slide markers are looked up at each call, not cached. Both objects are captured
 * by reference and must outlive the callbacks.
 */
#include "DeckWiring.h"

#include "Prompter/PrompterController.h"
#include "SlideControl/DeckSync.h"

#include <algorithm>
#include <limits>

namespace DeckWiring {

void connect(DeckSync& deck, PrompterController& prompter, std::function<bool()> phoneConnected) {
    deck.prompterVisible = [&prompter] { return prompter.isVisible(); };
    deck.remoteConnected = std::move(phoneConnected);
    deck.scriptHasSlideMarkers = [&prompter] {
        const QList<Cue>& cues = prompter.cues();
        return std::any_of(cues.begin(), cues.end(), [](const Cue& cue) { return cue.slide.has_value(); });
    };
    deck.showNotes = [&prompter](const QString& name, const QStringList& notes) { prompter.showDeckNotes(name, notes); };
    deck.goToSlide = [&prompter](int slide) { return prompter.jumpToSlide(slide); };
    prompter.onTextReachedSlide = [&deck](qint64 slide) {
        // The check comes before the narrowing to int: 4294967297 would otherwise arrive as slide
        // 1.
        if (slide >= 1 && slide <= std::numeric_limits<int>::max()) deck.textReachedSlide(int(slide));
    };
}

}  // namespace DeckWiring
