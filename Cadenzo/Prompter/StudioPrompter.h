#pragma once

#include "Scripts/Cue.h"
#include "Scripts/ScriptAlias.h"
#include "Scripts/TextDirection.h"

#include <QList>
#include <QStringList>

#include <functional>

// What the recording studio asks of the prompter while it records a step: its text shown with
// the spoken aliases the voice follower uses, the word the reader has reached, whether the
// microphone hears speech, and the studio's placement of the panel. Implemented by QObjects
// (the studio holds its prompter weakly through the object); main thread only.
class StudioPrompter {
public:
    virtual ~StudioPrompter() = default;

    // True while the microphone hears speech.
    virtual bool isHearingSpeech() const = 0;
    // The aliases used with the next text shown.
    virtual void setAliases(const QList<ScriptAlias>& aliases) = 0;
    // Replaces the text, puts the reading position at its start and opens the prompter; starts
    // following when the prompter follows the voice.
    virtual void show(const QStringList& paragraphs, const QList<Cue>& cues, TextDirection direction) = 0;
    // Called with the index of every word of the shown text that the tracker reports read;
    // replaces any earlier handler, an empty one removes it.
    virtual void setOnTrackedWord(std::function<void(int)> handler) = 0;
    // The floating panel at the top of the screen while the studio is open, without storing
    // it as the user's choice; then back to the stored choice.
    virtual void enterStudioMode() = 0;
    virtual void restoreSavedMode() = 0;
};
