#pragma once

#include "DeckSnapshot.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

// A presentation program that slide following can talk to.
class DeckSource {
public:
    virtual ~DeckSource() = default;
    // The program's display name; it names the program in deck errors, the status and the log.
    virtual QString name() const = 0;
    // The program's identifier among the running applications.
    virtual QString bundleIdentifier() const = 0;
};

// A program that is asked for its state (polled). Every operation runs on the main thread,
// waits for the program without blocking it, and throws DeckError.
class SnapshotDeckSource : public DeckSource {
public:
    // The front presentation's state.
    virtual QCoro::Task<DeckSnapshot> snapshot() = 0;
    // The speaker notes of every slide, in slide order; with `refresh` false the notes fetched
    // last are handed back while the deck and its slide count are unchanged.
    virtual QCoro::Task<QStringList> notes(bool refresh) = 0;
    // One slide forward (true) or back.
    virtual QCoro::Task<> step(bool forward) = 0;
    // Slide `slide`, counted from 1.
    virtual QCoro::Task<> goTo(int slide) = 0;
};
