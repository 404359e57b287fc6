#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One comparable token of the script: the forms of one piece of a script word, with the index
// of the word it comes from. Built by Aligner::scriptTokens().
struct ScriptToken {
    int word = 0;                   // index into TrackedScript::wordPositions
    QStringList keys;               // SpokenForms::keys() of the text; the first key is the text
    QString loose;                  // SpokenForms::looseForm() of the text
    std::optional<qint64> number;   // SpokenForms::numberValue() of the text
    bool skippable = false;         // the aligner may pass over it cheaply
    bool isLatin = false;           // stands for a word in Latin letters
    QStringList sounds;             // Aligner::soundKeys(keys)
    QStringList alike;              // Aligner::alikeKeys(keys)

    friend bool operator==(const ScriptToken&, const ScriptToken&) = default;
};
