#pragma once

#include "Platform/SpeechRecognizer.h"

#include <QList>
#include <QStringList>

// The words a speech recogniser is told to expect for a script, cut so that what it writes when
// it hears them becomes the script's own tokens: each text, cut by SpokenForms::spokenWords(),
// gives the tokens of the script piece it stands for. Every text comes with the ways an English
// reader says it: numbers, prices and percentages in number words, acronyms by their letters as
// well as whole, hyphenated words part by part. Pure.
namespace RecognitionVocabulary {

// The recogniser's words for the script's words as read aloud (TrackedScript::readAloud), in
// reading order.
QList<RecognitionWord> words(const QStringList& readAloud);

}  // namespace RecognitionVocabulary
