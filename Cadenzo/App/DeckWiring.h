#pragma once

#include <functional>

class DeckSync;
class PrompterController;

namespace DeckWiring {

// Joins slide following and the prompter both ways: slide following learns whether the
// prompter is visible, whether its text has slide markers and whether a phone is connected,
// and shows a deck's notes and jumps to a slide through the prompter; the prompter reports the
// slide sections its reading reaches. The callbacks hold both objects without owning them.
void connect(DeckSync& deck, PrompterController& prompter, std::function<bool()> phoneConnected);

}  // namespace DeckWiring
