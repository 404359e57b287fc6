#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include "Platform/SpeechRecognizer.h"

#include <functional>
#include <optional>

// What PocketSphinx is told to expect when a script is read: the words the recogniser may write
// (as the application hands them over, each with the ways it is said), a trigram language model
// of their order, and a pronunciation dictionary of just those words. Pure text work; the decoder
// reads the results from files.
namespace SphinxVocabulary {

// The words as one message body, one word a line: its text, then its forms, separated by tabs.
QByteArray encode(const QList<RecognitionWord>& words);
// The words of such a body; lines whose text the decoder could not take as a word (empty, with
// white space or parentheses, or beginning with "<" or "[", its marks of silence and noise) are
// left out.
QList<RecognitionWord> decode(const QByteArray& body);

// The texts of the words in order: the sequence the language model is made of.
QStringList sequence(const QList<RecognitionWord>& words);

// A trigram model of the word sequence in ARPA text form, with absolute discounting and
// back-off to the unigrams, so any word of the script may follow any other (skips, re-reads)
// while the script's own order is the most likely. The sequence is one sentence, but an utterance
// may start anywhere in it: after <s> the first word has half the probability, and the other
// half goes to every word by its unigram.
QByteArray arpa(const QStringList& sequence);

// Phones in the recogniser's set (upper case, no stress) for a word, or none.
using Pronouncer = std::function<std::optional<QString>(const QString& word)>;

// Dictionary lines ("word PH PH", "word(2) PH …") for the distinct words: a pronunciation for
// each of a word's forms (every form of every occurrence of the text; a word without forms is
// said as it is spelt). A form's words are looked up in `known`, else derived by `derive`; in a
// form, a word of one letter (or one letter and "'s") is that letter's name (and its plural).
// Words none of whose forms can be pronounced are left out and listed in `missing`.
QByteArray dictionary(const QList<RecognitionWord>& words, const QHash<QString, QStringList>& known,
                      const Pronouncer& derive, QStringList* missing = nullptr);

// The words a dictionary file must be asked for to pronounce `words`.
QStringList lookupWords(const QList<RecognitionWord>& words);

// The phones of a letter's English name ("b" → "B IY"), or none for anything but a-z.
std::optional<QString> letterName(QChar letter);

// The entries of a CMU-style dictionary file for the given words only: word → its lines.
QHash<QString, QStringList> lookUp(const QString& dictionaryPath, const QStringList& wanted);

// Flite's letter-to-sound rules (its US English lexicon), mapped to the recogniser's phones.
std::optional<QString> fliteLetterToSound(const QString& word);

}  // namespace SphinxVocabulary
