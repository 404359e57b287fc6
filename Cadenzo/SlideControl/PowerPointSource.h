#pragma once

#include "ScriptedDeckSource.h"

// Microsoft PowerPoint: the active presentation's full name as deck key, the slide of the first
// slideshow window or else the first selected slide, and the text of each notes page's body
// placeholder as the slide's notes.
class PowerPointSource final : public ScriptedDeckSource {
public:
    PowerPointSource(QString name, QString bundleIdentifier, std::shared_ptr<ScriptRunner> runner,
          std::shared_ptr<RunningApplications> applications);

private:
    QString snapshotText() const override;
    QString notesText() const override;
    QString stepText(bool forward) const override;
    QString goToText(int slide) const override;
    QString cleanedNote(const QString& note) const override;
};
