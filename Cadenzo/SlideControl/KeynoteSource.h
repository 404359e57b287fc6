#pragma once

#include "ScriptedDeckSource.h"

// Apple Keynote: the front document's file path (its name when it has none) as deck key, its
// current slide, and each slide's presenter notes.
class KeynoteSource final : public ScriptedDeckSource {
public:
    KeynoteSource(QString name, QString bundleIdentifier, std::shared_ptr<ScriptRunner> runner,
          std::shared_ptr<RunningApplications> applications);

private:
    QString snapshotText() const override;
    QString notesText() const override;
    QString stepText(bool forward) const override;
    QString goToText(int slide) const override;
};
