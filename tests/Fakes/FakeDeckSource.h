#pragma once

#include "SlideControl/DeckError.h"
#include "SlideControl/DeckSource.h"

#include <QList>

#include <functional>
#include <optional>
#include <variant>

// A presentation program played by the test: it answers at once with the snapshot, notes and
// failures the test set, and counts what it was asked. (Values are handed back as copies: a
// task given a member to return would move from it.)
class FakeDeckSource final : public SnapshotDeckSource {
public:
    FakeDeckSource(QString name, QString bundleIdentifier) : m_name(std::move(name)), m_identifier(std::move(bundleIdentifier)) {}

    QString name() const override { return m_name; }
    QString bundleIdentifier() const override { return m_identifier; }

    std::variant<DeckSnapshot, DeckError> nextSnapshot = DeckError::noPresentation();
    QStringList notesList;
    std::optional<DeckError> notesError;
    std::optional<DeckError> moveError;  // of steps and slide moves
    std::function<void()> whileLoadingNotes;

    int snapshots = 0;
    int notesLoads = 0;
    QList<bool> steps;
    QList<int> moves;

    // Shows slide `slide` of `deck` (of `count` slides).
    void show(const QString& deck, std::optional<int> slide, int count = 12, bool playing = false) {
        nextSnapshot = DeckSnapshot{deck, count, slide, playing};
    }

    QCoro::Task<DeckSnapshot> snapshot() override {
        ++snapshots;
        if (const auto* error = std::get_if<DeckError>(&nextSnapshot)) throw *error;
        co_return DeckSnapshot(std::get<DeckSnapshot>(nextSnapshot));
    }
    QCoro::Task<QStringList> notes(bool) override {
        ++notesLoads;
        if (whileLoadingNotes) whileLoadingNotes();
        if (notesError) throw *notesError;
        co_return QStringList(notesList);
    }
    QCoro::Task<> step(bool forward) override {
        steps.append(forward);
        if (moveError) throw *moveError;
        co_return;
    }
    QCoro::Task<> goTo(int slide) override {
        moves.append(slide);
        if (moveError) throw *moveError;
        co_return;
    }

private:
    QString m_name;
    QString m_identifier;
};
