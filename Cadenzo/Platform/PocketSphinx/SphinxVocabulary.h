#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What PocketSphinx is told to expect when a script is read: the script's words as the
// recogniser spells them, a trigram language model of their order, and a pronunciation
// dictionary of just those words. Pure text work; the decoder reads the results from files.
namespace SphinxVocabulary {

// The words of a text as the dictionary spells them: lower case, letters and apostrophes,
// hyphens and other punctuation as breaks. Tokens without a letter (numbers) are left out.
QStringList words(const QStringList& text);

// A trigram model of the word sequence in ARPA text form, with absolute discounting and
// back-off to the unigrams, so any word of the script may follow any other (skips, re-reads)
// while the script's own order is the most likely. The sequence is one sentence.
QByteArray arpa(const QStringList& sequence);

// Phones in the recogniser's set (upper case, no stress) for a word, or none.
using Pronouncer = std::function<std::optional<QString>(const QString& word)>;

// Dictionary lines ("word PH PH", "word(2) PH …") for the distinct words of `sequence`: every
// entry `known` has for a word, else what `derive` gives; words with neither are left out and
// listed in `missing`.
QByteArray dictionary(const QStringList& sequence, const QHash<QString, QStringList>& known, const Pronouncer& derive,
                      QStringList* missing = nullptr);

// The entries of a CMU-style dictionary file for the given words only: word → its lines.
QHash<QString, QStringList> lookUp(const QString& dictionaryPath, const QStringList& wanted);

// Flite's letter-to-sound rules (its US English lexicon), mapped to the recogniser's phones.
std::optional<QString> fliteLetterToSound(const QString& word);

}  // namespace SphinxVocabulary
