/*
 * Gives tests a ready word tracker whose outputs are recorded for comparison. The constructor
 * hooks up the callbacks, which append to lists in the order they arrive, while log messages come
 * through a function handed over when the tracker is built. A test calls start(), feeds text with
 * say() and then compares the lists. takeLog() empties the log, so each comparison sees only the
 * new messages.
 */
#pragma once

#include "ScriptFixtures.h"

#include "VoiceFollowing/WordTracker.h"

#include "FakeClock.h"
#include "FakeSpeechEngine.h"
#include "FakeVoiceTap.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// A word tracker over a fake microphone tap, fake engines and a fake clock; its log messages
// and callbacks are collected for the test to compare.
class TrackerTest : public ::testing::Test {
public:
    using Status = WordTracker::Status;
    using Choice = TrackingEngineChoice;

    TrackerTest() {
        tracker->onStatusChanged = [this](Status status) { statuses.append(status); };
        tracker->onLostChanged = [this](bool lost) { lostChanges.append(lost); };
        tracker->onPosition = [this](int line, int inLine) { positions.append({line, inLine}); };
        tracker->onWord = [this](int word) { words.append(word); };
        tracker->onWordsHeard = [this] { ++wordsHeard; };
    }

    static QList<FormattedLine> hebrewLines() { return linesOf({u8("שלום לכם חברים"), u8("היום נדבר על הקול")}); }
    static QList<FormattedLine> englishLines() { return linesOf({u8("Good morning everyone"), u8("today we talk about voice")}); }

    void start(const QList<FormattedLine>& lines, std::optional<TrackingEngineChoice> preferred = std::nullopt,
               std::shared_ptr<SpeechEngine> engine = nullptr) {
        tracker->start(lines, {}, {0}, preferred, std::move(engine));
    }

    static std::shared_ptr<FakeSpeechEngine> engine(const char* name, FakeSpeechEngine::Start start = FakeSpeechEngine::Start::succeed,
                                                    std::exception_ptr error = {}) {
        return std::make_shared<FakeSpeechEngine>(QString::fromUtf8(name), start, std::move(error));
    }
    // The exception pointer keeps the error's own type, so whoever rethrows it can catch it as
    // that type.
    template <typename Error>
    static std::exception_ptr failure(Error error) { return std::make_exception_ptr(error); }

    // Sends one update from the engine and lets the listening task hand it over.
    void say(FakeSpeechEngine& engine, const QString& text) {
        // The count is read before sending, because the update might be handled as soon as it is
        // sent.
        const int before = tracker->updates();
        engine.send(text);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return tracker->updates() == before + 1; }, 2000)) << text.toStdString();
    }

    // The log messages since the last call.
    QStringList takeLog() { return std::exchange(log, {}); }

    std::shared_ptr<FakeVoiceTap> voice = std::make_shared<FakeVoiceTap>();
    std::shared_ptr<FakeSpeechEngineFactory> engines = std::make_shared<FakeSpeechEngineFactory>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    QStringList log;
    // Members are initialised in the order they are declared, so the tracker has to stand below
    // the fakes and the log it is built from.
    std::unique_ptr<WordTracker> tracker =
        std::make_unique<WordTracker>(voice, engines, clock, [this](const QString& message) { log.append(message); });

    QList<Status> statuses;
    QList<bool> lostChanges;
    QList<WordTracker::Position> positions;
    QList<int> words;
    int wordsHeard = 0;
};

inline std::ostream& operator<<(std::ostream& out, WordTracker::Status status) {
    // The status value indexes this array directly, so the names must stay in the order of the
    // enumerators.
    static const char* const names[] = {"off", "loading", "following", "searching", "unavailable"};
    return out << names[int(status)];
}
inline std::ostream& operator<<(std::ostream& out, const WordTracker::Position& p) { return out << p.line << "/" << p.inLine; }
