#pragma once

// Scripts that go from the server (another computer deleted them), played against each server
// the sync tests run: what stays here, what is set aside in Removed, and when.
#include "SyncedLibrary.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

// One computer, with its library in files, whose scripts another computer deletes on the server.
struct ScriptsGoneFromTheServer {
    SyncedLibrary& computer;
    FakeClock& clock;
    std::function<void(const Script&)> deleteThere;  // deletes the script's file on the server
    std::function<bool(const Script&)> onServer;

    qsizetype here() const { return computer.library->scripts().size(); }
    CloudSync::Status::Kind shown() const { return computer.sync->status().kind; }
    void refresh() const {
        computer.sync->refresh();
        computer.settle();
    }
    // Steps the clock a second at a time, each run that falls due ending before the next.
    void step(int seconds) const {
        for (int i = 0; i < seconds; ++i) {
            clock.advance(1);
            computer.settle();
        }
    }

    // Ten scripts: six go from the server, and the other four just before the listing that ends
    // the six's pause. That listing removes the six (into Removed) and holds the four, which wait
    // a full pause of their own from then: "many" counts every script still missing against
    // what the server held before the first of them went.
    void eachWaveWaitsItsOwnPause(const QList<Script>& scripts) const {
        using Kind = CloudSync::Status::Kind;
        const int pause = int(CloudSync::kDeletionConfirmSeconds);
        ASSERT_EQ(scripts.size(), 10);
        for (int i = 0; i < 6; ++i) deleteThere(scripts[i]);
        refresh();
        EXPECT_EQ(shown(), Kind::confirming);
        step(pause - 1);
        EXPECT_EQ(here(), 10);
        for (int i = 6; i < 10; ++i) deleteThere(scripts[i]);
        step(1);
        EXPECT_EQ(here(), 4) << "the six go after their pause, the four are held";
        EXPECT_EQ(computer.removedFiles().size(), 6);
        EXPECT_EQ(shown(), Kind::confirming);
        step(pause - 1);
        EXPECT_EQ(here(), 4);
        step(1);
        EXPECT_EQ(here(), 0);
        EXPECT_EQ(computer.removedFiles().size(), 10);
        EXPECT_EQ(shown(), Kind::upToDate);
    }

    // Ten scripts, the server listed every 2 s: six go from the server, then three more 30 s
    // later. A listing ends as each wave's pause is over, before the wave's own timer has had
    // its turn; still, each wave goes within a second of its own pause, the six after 60 s and
    // the three 30 s later, never with the other wave's pause or one more.
    void eachWaveGoesAfterItsOwnPauseWhateverListingsEndAroundIt(const QList<Script>& scripts) const {
        using Kind = CloudSync::Status::Kind;
        const int pause = int(CloudSync::kDeletionConfirmSeconds);
        ASSERT_EQ(scripts.size(), 10);
        // Seconds since the first wave went; a listing at every even one.
        int second = 0;
        const auto listEvery2sUntil = [&](int end) {
            for (; second < end; ++second) {
                if (second % 2 == 0) refresh();
                step(1);
            }
        };
        for (int i = 0; i < 6; ++i) deleteThere(scripts[i]);
        listEvery2sUntil(30);
        for (int i = 6; i < 9; ++i) deleteThere(scripts[i]);
        listEvery2sUntil(pause);
        EXPECT_EQ(here(), 10);
        listEvery2sUntil(pause + 2);
        EXPECT_EQ(here(), 4) << "the six go after their own pause";
        EXPECT_EQ(computer.removedFiles().size(), 6);
        EXPECT_EQ(shown(), Kind::confirming);
        listEvery2sUntil(30 + pause);
        EXPECT_EQ(here(), 4);
        listEvery2sUntil(30 + pause + 2);
        EXPECT_EQ(here(), 1) << "the three go after theirs";
        EXPECT_EQ(computer.removedFiles().size(), 9);
        EXPECT_EQ(shown(), Kind::upToDate);
    }

    // Every script goes from the server (empty listings, each file's download answers 404) and
    // the user asks for a refresh every 10 s. The wave is held, and decided once its pause has
    // passed however often the server is listed meanwhile: the scripts go to Removed. Put back
    // into the library while Cadenzo is closed, as the README says, they go up again.
    void aHeldWaveIsDecidedOnceItsPauseHasPassed(const QList<Script>& scripts) const {
        using Kind = CloudSync::Status::Kind;
        const int pause = int(CloudSync::kDeletionConfirmSeconds);
        for (const Script& script : scripts) deleteThere(script);
        for (int second = 0; second < pause; second += 10) {
            refresh();
            EXPECT_EQ(here(), scripts.size()) << second << " s";
            EXPECT_EQ(shown(), Kind::confirming) << second << " s";
            step(10);
        }
        refresh();
        EXPECT_EQ(here(), 0);
        const QStringList removed = computer.removedFiles();
        EXPECT_EQ(removed.size(), scripts.size());
        EXPECT_EQ(shown(), Kind::upToDate);

        computer.relaunch([&] {
            for (const QString& file : removed)
                QFile::rename(computer.syncFolder() + QStringLiteral("/Removed/") + file,
                              computer.scriptsFolder() + QLatin1Char('/') + QFileInfo(file).fileName());
        });
        computer.settle();
        for (const Script& script : scripts) {
            EXPECT_EQ(computer.script(script.id), script);
            EXPECT_TRUE(onServer(script)) << script.title.toStdString();
        }
        EXPECT_EQ(shown(), Kind::upToDate);
    }
};
