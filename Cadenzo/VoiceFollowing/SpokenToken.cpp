/*
 * Derives every comparison form of a token from one normalised word; sounds and alike are built
 * from the member keys, which must stay declared before them.
 */
#include "SpokenToken.h"

#include "Aligner.h"
#include "SpokenForms.h"
#include "TextCharacters.h"

SpokenToken::SpokenToken(const QString& word, std::optional<qint64> givenNumber)
    : keys(SpokenForms::keys(word)),
      loose(SpokenForms::looseForm(word)),
      number(givenNumber ? givenNumber : TextCharacters::decimalInteger(word)),
      isFiller(Aligner::fillerWords().contains(word)),
      isLatin(TextCharacters::containsAsciiLetter(word)),
      sounds(Aligner::soundKeys(keys)),
      alike(Aligner::alikeKeys(keys)) {}
