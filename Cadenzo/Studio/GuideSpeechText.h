#pragma once

#include "Scripts/ScriptAlias.h"

#include <QList>
#include <QString>

// What the spoken guide says for a step's text with markup: its paragraphs joined with line
// breaks, every alias written as its spoken form. The text's own aliases come before `aliases`;
// of aliases with the same display text the first counts; longer display texts are replaced
// first, so a phrase's alias wins over the alias of a word inside it. Pure.
QString guideSpeechText(const QString& text, const QList<ScriptAlias>& aliases);
