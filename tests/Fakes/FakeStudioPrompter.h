#pragma once

#include "Prompter/StudioPrompter.h"

#include <QObject>

#include <vector>

// A prompter that remembers what the studio showed and lets the test be the reader: report a
// tracked word, hear speech or silence.
class FakeStudioPrompter final : public QObject, public StudioPrompter {
public:
    struct Shown {
        QStringList paragraphs;
        QList<Cue> cues;
        TextDirection direction;
        QList<ScriptAlias> aliases;
    };

    bool hearing = false;
    QList<ScriptAlias> aliases;
    std::vector<Shown> shown;
    std::function<void(int)> onTrackedWord;
    int studioModeEntered = 0;
    int savedModeRestored = 0;

    bool isHearingSpeech() const override { return hearing; }
    void setAliases(const QList<ScriptAlias>& list) override { aliases = list; }
    void show(const QStringList& paragraphs, const QList<Cue>& cues, TextDirection direction) override {
        shown.push_back({paragraphs, cues, direction, aliases});
    }
    void setOnTrackedWord(std::function<void(int)> handler) override { onTrackedWord = std::move(handler); }
    void enterStudioMode() override { ++studioModeEntered; }
    void restoreSavedMode() override { ++savedModeRestored; }

    void track(int word) {
        if (onTrackedWord) onTrackedWord(word);
    }
};
