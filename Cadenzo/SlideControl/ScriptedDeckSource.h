#pragma once

#include "DeckSource.h"
#include "ScriptRunner.h"

#include "Platform/RunningApplications.h"

#include <memory>
#include <optional>

// What PowerPoint and Keynote have in common: every operation first checks that the program
// runs (notRunning, nothing sent, when it does not), then sends one fixed script text through
// the runner. The snapshot script answers a list of four items — the deck key, the slide count,
// the current slide (0 for none) and whether the slideshow plays; the notes script a list of
// texts, one per slide. The notes last fetched are kept with the deck key and slide count of
// the snapshot taken just before them.
class ScriptedDeckSource : public SnapshotDeckSource {
public:
    struct NotesCache {
        QString deck;
        int count = 0;
        QStringList notes;
    };

    ScriptedDeckSource(QString name, QString bundleIdentifier, std::shared_ptr<ScriptRunner> runner,
                       std::shared_ptr<RunningApplications> applications);

    QString name() const override { return m_name; }
    QString bundleIdentifier() const override { return m_bundleIdentifier; }
    const std::optional<NotesCache>& notesCache() const { return m_notesCache; }

    QCoro::Task<DeckSnapshot> snapshot() override;
    QCoro::Task<QStringList> notes(bool refresh) override;
    QCoro::Task<> step(bool forward) override;
    QCoro::Task<> goTo(int slide) override;

protected:
    virtual QString snapshotText() const = 0;
    virtual QString notesText() const = 0;
    virtual QString stepText(bool forward) const = 0;
    virtual QString goToText(int slide) const = 0;
    // One slide's notes as the notes script returned them, made ready to show.
    virtual QString cleanedNote(const QString& note) const { return note; }

    // A script text with «DIRECTION», «SIGN» and «N» replaced by the words of the move.
    static QString stepping(QString text, bool forward);
    static QString toSlide(QString text, int slide);

private:
    void checkRunning() const;
    QCoro::Task<AppleEventDescriptor> send(QString text);

    QString m_name;
    QString m_bundleIdentifier;
    std::shared_ptr<ScriptRunner> m_runner;
    std::shared_ptr<RunningApplications> m_applications;
    std::optional<NotesCache> m_notesCache;
};
