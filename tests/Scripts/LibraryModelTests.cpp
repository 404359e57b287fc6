/*
 * Runs LibraryModel against a fake store and a fake clock and checks what the list, the hooks, the
 * signals and the store show after each call. In the fixture, start() fills the store, builds the
 * model and attaches the hooks, and advance() moves the clock past the save delay and then waits
 * for the writes. Tests about loading build a model of their own from the same store and clock.
 * The later writing tests swap in a store whose saves can be held at a gate, so that order and
 * thread can be seen. The last test tries search on models of one script each.
 */
#include "Scripts/LibraryModel.h"

#include "FakeClock.h"
#include "RecordingScriptStore.h"

#include "Platform/Localization.h"

#include "TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Each call makes a new id, so scripts with equal titles and dates still differ. The direction is
// rtl even for the Latin default body, so a test can see an edit turn it to ltr.
Script makeScript(const QString& title, const QDateTime& updated, const QString& body = QStringLiteral("text")) {
    return Script{QUuid::createUuid(), title, body, TextDirection::rtl, {}, updated, updated};
}

// Fixed and in UTC, so the dates and the order they give don't depend on the computer the tests
// run on.
const QDateTime kDay = QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);

// The model shares the store and the clock with the test, which reads the one and moves the other.
// The library pointer stays null until start() is called.
class LibraryModelTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingScriptStore> store = std::make_shared<RecordingScriptStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unique_ptr<LibraryModel> library;
    // One entry for each call of the hook, in order, so a script reported twice appears twice.
    QList<QUuid> changed;
    QList<QUuid> deleted;

    // Four scripts: "a" newest … "d" oldest.
    void start(QList<Script> scripts = {}) {
        // An empty list stands for the default four, so start() can't be used to get an empty
        // library. They are a minute apart: "a" at 12:00, "b" at 11:59, "c" at 11:58 and "d" at
        // 11:57.
        if (scripts.isEmpty())
            for (int i = 0; i < 4; ++i) scripts.append(makeScript(QString(QChar('a' + i)), kDay.addSecs(-60 * i)));
        // The model loads while it is constructed, so the store has to be filled first.
        store->stored = scripts;
        library = std::make_unique<LibraryModel>(store, clock);
        // Attached after the load, so both lists hold only what the test itself causes.
        library->onChange = [this](const QUuid& id) { changed.append(id); };
        library->onDelete = [this](const QUuid& id) { deleted.append(id); };
        // Loading can write too, when it clears a legacy title; tests count their saves from zero.
        store->saves.clear();
    }
    // Moves the clock on and lets the writes it started finish.
    void advance(double seconds) {
        clock->advance(seconds);
        // Delayed writes run on the model's own thread. Without this wait a test could look at the
        // store before they arrive.
        library->waitForSaves();
    }
    // Gives the first script with this title, or a null id if there is none. Take the id before a
    // step that renames or deletes the script, since the title no longer finds it afterwards.
    QUuid idOf(const QString& title) const {
        for (const Script& s : library->scripts())
            if (s.title == title) return s.id;
        return {};
    }
    QStringList order() const {
        QStringList titles;
        for (const Script& s : library->scripts()) titles.append(s.title);
        return titles;
    }
};

}  // namespace

TEST_F(LibraryModelTest, startSortsNewestFirstStablyAndClearsLegacyTitles) {
    // "first" and "second" share this date, so only a stable sort keeps them in the order they
    // were stored.
    const QDateTime same = kDay;
    auto first = makeScript(QStringLiteral("first"), same);
    auto second = makeScript(QStringLiteral("second"), same);
    auto newest = makeScript(QStringLiteral("Untitled script"), same.addSecs(5));
    // Differs from the legacy title only in case, and must keep its title: the match is exact.
    auto caseDiffers = makeScript(QStringLiteral("untitled script"), same.addSecs(-5));
    store->stored = {first, second, newest, caseDiffers};
    LibraryModel model(store, clock);
    QStringList titles;
    for (const Script& s : model.scripts()) titles.append(s.title);
    EXPECT_EQ(titles, (QStringList{QString(), QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("untitled script")}));
    // Only the script whose title was cleared is written, already by the time the constructor
    // returns. Its date stays, so the clearing doesn't count as an edit.
    ASSERT_EQ(store->saves.size(), 1);
    EXPECT_EQ(store->saves[0].title, QString());
    EXPECT_EQ(store->saves[0].updatedAt, newest.updatedAt);
    EXPECT_FALSE(model.selection().has_value());
}

TEST_F(LibraryModelTest, aFailingLoadLeavesAnEmptyLibraryWithTheError) {
    store->failLoad = true;
    // The store's failure must not leave the constructor; the model turns it into lastError.
    LibraryModel model(store, clock);
    EXPECT_TRUE(model.scripts().isEmpty());
    EXPECT_EQ(model.lastError(), QStringLiteral("load failed"));
}

TEST_F(LibraryModelTest, editsOfTwoScriptsWithinTheDelayAreBothWritten) {
    start();
    library->updateBody(idOf("a"), QStringLiteral("edited a"));
    advance(0.2);
    library->updateBody(idOf("b"), QStringLiteral("edited b"));
    // Now 0.59 s after the edit of "a" but 0.39 s after that of "b". Nothing is written yet, so
    // the second edit has put off the save of the first as well.
    advance(0.39);
    EXPECT_TRUE(store->saves.isEmpty());
    // At 0.41 s after the last edit the delay of 0.4 s is over, and both scripts go out together.
    advance(0.02);
    ASSERT_EQ(store->saves.size(), 2);
    // Sorted because this test asks only that both are written, not in which order.
    QStringList bodies = {store->saves[0].body, store->saves[1].body};
    bodies.sort();
    EXPECT_EQ(bodies, (QStringList{QStringLiteral("edited a"), QStringLiteral("edited b")}));
}

TEST_F(LibraryModelTest, repeatedEditsWriteOnceWithTheLastContent) {
    start();
    const QUuid id = idOf("c");
    for (int i = 1; i <= 3; ++i) {
        library->updateBody(id, QStringLiteral("version %1").arg(i));
        advance(0.1);
    }
    // The edits came at 0, 0.1 and 0.2 s and the loop ends at 0.3 s. This reaches 0.59 s, which is
    // 0.39 s after the last edit and just short of the delay.
    advance(0.29);
    EXPECT_TRUE(store->saves.isEmpty());
    advance(0.02);
    ASSERT_EQ(store->saves.size(), 1);
    EXPECT_EQ(store->saves[0].body, QStringLiteral("version 3"));
}

// Typing that never pauses for the save delay — an edit every 0.3 s for 20 s — is written
// while it goes on: every edit is on the disk, or overtaken by a newer one that is, within 2 s.
TEST_F(LibraryModelTest, steadyTypingIsWrittenWithin2sOfEachEdit) {
    start();
    const QUuid id = idOf("a");
    // A moment on the fake clock and the number that was the script's body then. Higher numbers
    // are newer texts.
    struct Stamp { double at; int version; };
    std::vector<Stamp> edits, writes;
    const double begin = clock->now();
    // Steps of 0.1 s with an edit at every third. The gap of 0.3 s is shorter than the save delay,
    // so a delay that merely restarts would write nothing until the typing ends.
    for (int step = 0; clock->now() - begin < 22.0; ++step) {  // typing, then 2 s without
        if (step % 3 == 0 && clock->now() - begin < 20.0) {
            library->updateBody(id, QStringLiteral("%1").arg(edits.size()));
            // The size is read before the new entry goes in, so the version equals the number just
            // written as the body: 0 for the first edit, 1 for the second.
            edits.push_back({clock->now(), int(edits.size())});
        }
        // Saves from this index on were made during this step. They are stamped with the time at
        // its end, so a write is never taken for earlier than it was.
        const qsizetype before = store->saves.size();
        advance(0.1);
        for (qsizetype i = before; i < store->saves.size(); ++i) {
            writes.push_back({clock->now(), store->saves[i].body.toInt()});
            EXPECT_EQ(writes.back().version, edits.back().version);  // the newest text, each time
        }
    }
    for (const Stamp& edit : edits) {
        // A write of a later version counts too, since it holds all the earlier typing. The 1e-9
        // absorbs the rounding that builds up when many steps of 0.1 are added.
        const bool written = std::any_of(writes.begin(), writes.end(), [&](const Stamp& write) {
            return write.version >= edit.version && write.at <= edit.at + 2.0 + 1e-9;
        });
        EXPECT_TRUE(written) << "edit " << edit.version << " at " << edit.at - begin << " s";
    }
}

TEST_F(LibraryModelTest, anEditMovesTheScriptFirstStampsItAndTellsOnce) {
    start();
    const QUuid id = idOf("d");
    QSignalSpy spy(library.get(), &LibraryModel::scriptsChanged);
    // Title and body change in one call, which must still give one hook call and one signal.
    library->update(id, QStringLiteral("D"), QStringLiteral("Hello there"));
    EXPECT_EQ(order(), (QStringList{"D", "a", "b", "c"}));
    // The fake clock stands still between the edit and this line, so the two times can be compared
    // exactly.
    EXPECT_EQ(library->scripts()[0].updatedAt, clock->wallNow());
    EXPECT_EQ(library->scripts()[0].direction, TextDirection::rtl);  // title+body edits keep the direction
    EXPECT_EQ(changed, QList<QUuid>{id});
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(LibraryModelTest, bodyEditsReDetectTheDirection) {
    start();
    const QUuid id = idOf("a");
    // The digits in front don't settle the direction; the Latin letters after them do.
    library->updateBody(id, QStringLiteral("123 Hello"));
    EXPECT_EQ(library->scripts()[0].direction, TextDirection::ltr);
    // With no letters to go by, the direction stays ltr.
    library->updateBody(id, QStringLiteral("42 !"));
    EXPECT_EQ(library->scripts()[0].direction, TextDirection::ltr);
    library->updateBody(id, QString::fromUtf8("שלום"));
    EXPECT_EQ(library->scripts()[0].direction, TextDirection::rtl);
}

TEST_F(LibraryModelTest, anUnknownIdChangesNothingAndKeepsThePendingSave) {
    start();
    library->updateBody(idOf("a"), QStringLiteral("x"));
    library->updateBody(QUuid::createUuid(), QStringLiteral("y"));
    // The one report comes from the edit of "a"; the edit with the unknown id adds none.
    EXPECT_EQ(changed.size(), 1);
    advance(0.4);
    EXPECT_EQ(store->saves.size(), 1);
}

TEST_F(LibraryModelTest, aliasEditsAndOutOfRangeIndexes) {
    start();
    const QUuid id = idOf("b");
    // Adds an empty pair that the two setAlias calls fill at index 0, one field each. As an edit
    // it also moves "b" to the front, which is why scripts()[0] is read below.
    library->addAlias(id);
    library->setAlias(LibraryModel::AliasField::display, 0, QStringLiteral("NASA"), id);
    library->setAlias(LibraryModel::AliasField::spoken, 0, QStringLiteral("nasa"), id);
    ASSERT_EQ(library->scripts()[0].aliases.size(), 1);
    EXPECT_EQ(library->scripts()[0].aliases[0], (ScriptAlias{QStringLiteral("NASA"), QStringLiteral("nasa")}));

    changed.clear();
    // Long enough for the edits so far to be written as the first save.
    advance(1);
    library->setAlias(LibraryModel::AliasField::display, 5, QStringLiteral("ignored"), id);  // stamps and saves, no alias change
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(library->scripts()[0].aliases.size(), 1);
    library->removeAlias(7, id);  // ignored entirely
    library->removeAlias(-1, id);
    // Still the one report from setAlias. An index out of range makes removeAlias do nothing,
    // while setAlias counts as an edit all the same.
    EXPECT_EQ(changed.size(), 1);
    library->removeAlias(0, id);
    EXPECT_TRUE(library->scripts()[0].aliases.isEmpty());
    // The setAlias without effect and the removal fall within one delay, so they share the second
    // save.
    advance(0.4);
    ASSERT_EQ(store->saves.size(), 2);  // the first edits were written during the one-second pause
    EXPECT_TRUE(store->saves[1].aliases.isEmpty());
}

TEST_F(LibraryModelTest, deletionSelectsTheNewestAndReportsFailures) {
    start();
    library->setSelection(idOf("a"));
    // Kept in a variable because idOf() can't find the script once it is deleted.
    const QUuid a = idOf("a");
    library->deleteScript(a);
    // The selected script is gone, so the selection passes to the newest one left.
    EXPECT_EQ(library->selection(), idOf("b"));
    EXPECT_EQ(deleted, QList<QUuid>{a});

    const QUuid unknown = QUuid::createUuid();
    // An id that isn't in the list is still passed to the store and still reported through
    // onDelete.
    library->deleteScript(unknown);
    EXPECT_EQ(store->deletions.last(), unknown);
    EXPECT_EQ(deleted.last(), unknown);

    // When the store refuses, the script keeps its place and the selection stays. The hook isn't
    // called either, so the count of deletions below remains 2.
    store->failDelete = true;
    const QUuid b = idOf("b");
    library->deleteScript(b);
    EXPECT_EQ(order(), (QStringList{"b", "c", "d"}));
    EXPECT_EQ(library->selection(), b);
    EXPECT_EQ(library->lastError(), QStringLiteral("delete failed"));
    EXPECT_EQ(deleted.size(), 2);
}

TEST_F(LibraryModelTest, deletingTheOnlyScriptLeavesNoSelection) {
    start({makeScript(QStringLiteral("only"), kDay)});
    library->setSelection(idOf("only"));
    library->deleteScript(idOf("only"));
    EXPECT_FALSE(library->selection().has_value());
}

TEST_F(LibraryModelTest, aPendingSaveNeverWritesBackADeletedScript) {
    start();
    const QUuid a = idOf("a");
    library->updateBody(a, QStringLiteral("edited"));
    library->deleteScript(a);
    // Well past the 0.4 s delay, so a save still pending for "a" would have run by now.
    advance(1);
    EXPECT_TRUE(store->saves.isEmpty());
    library->updateBody(idOf("b"), QStringLiteral("edited"));
    // The same rule for a deletion that comes from sync: it drops the pending save of "b" too.
    library->applyRemoteDeletion(idOf("b"));
    advance(1);
    EXPECT_TRUE(store->saves.isEmpty());
}

TEST_F(LibraryModelTest, duplicateSelectsTheCopyFirstWithTheAliasesLater) {
    // The word added to the copy's title depends on the language, so it is set before "Talk copy"
    // is expected.
    Localization::setLanguage(QStringLiteral("en"));
    auto source = makeScript(QStringLiteral("Talk"), kDay);
    source.aliases = {ScriptAlias{QStringLiteral("AI"), QStringLiteral("ay eye")}};
    start({source});
    const auto copy = library->duplicate(source.id);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(library->scripts()[0].id, copy->id);
    EXPECT_EQ(library->selection(), copy->id);
    EXPECT_EQ(library->scripts()[0].title, QStringLiteral("Talk copy"));
    EXPECT_EQ(library->scripts()[0].aliases, source.aliases);
    // Reported twice, once as the copy is added and once as it gets its aliases.
    EXPECT_EQ(changed, (QList<QUuid>{copy->id, copy->id}));
    // The copy is stored at once, without its aliases and without the clock moving. The aliases
    // follow as an ordinary edit, written after the delay.
    ASSERT_EQ(store->saves.size(), 1);
    EXPECT_TRUE(store->saves[0].aliases.isEmpty());
    advance(0.4);
    ASSERT_EQ(store->saves.size(), 2);
    EXPECT_EQ(store->saves[1].aliases, source.aliases);
    EXPECT_FALSE(library->duplicate(QUuid::createUuid()).has_value());
    // The language outlives this test, so it is set back for those that run after it in the same
    // process.
    Localization::setLanguage(QStringLiteral("he"));
}

TEST_F(LibraryModelTest, addAndSaveAllReportStoreFailuresButKeepGoing) {
    start();
    store->failSave = true;
    const Script fresh = makeScript(QStringLiteral("new"), kDay.addDays(1));
    // The store fails, yet the script stays in the list, is selected and is reported. Only
    // lastError tells that it isn't stored.
    library->add(fresh);
    EXPECT_EQ(library->scripts()[0].id, fresh.id);
    EXPECT_EQ(library->selection(), fresh.id);
    EXPECT_EQ(library->lastError(), QStringLiteral("save failed: new"));
    EXPECT_EQ(changed, QList<QUuid>{fresh.id});

    store->failSave = false;
    library->updateBody(idOf("c"), QStringLiteral("pending"));
    library->saveAll();
    // The four scripts from start() and the one that failed before: saveAll writes the whole list,
    // not just the script with an edit pending.
    EXPECT_EQ(store->saves.size(), 5);
    advance(1);
    EXPECT_EQ(store->saves.size(), 5);  // the pending save was cancelled by saveAll
}

// Sync hands over only copies it has found newer (by the server's tags, not by the computers'
// clocks): each replaces the script whatever its date, and the same copy again writes nothing.
TEST_F(LibraryModelTest, remoteChangesReplaceWhateverTheirDateAndCallNoHook) {
    start();
    Script incoming = library->scripts()[2];  // "c"
    library->applyRemote(incoming);  // the same copy: nothing
    library->waitForSaves();
    EXPECT_TRUE(store->saves.isEmpty());
    EXPECT_FALSE(library->selection().has_value());

    incoming.body = QStringLiteral("remote");
    incoming.updatedAt = kDay.addSecs(1);
    library->applyRemote(incoming);
    EXPECT_EQ(order(), (QStringList{"c", "a", "b", "d"}));
    EXPECT_EQ(library->scripts()[0].body, QStringLiteral("remote"));
    // Nothing was selected, so the script that came is selected. The later copies leave that
    // selection alone.
    EXPECT_EQ(library->selection(), incoming.id);
    library->waitForSaves();
    EXPECT_EQ(store->saves.size(), 1);

    // Written on a computer whose clock is behind: still the newer copy.
    incoming.body = QStringLiteral("from a computer whose clock is behind");
    // Ten minutes before kDay is older than "d" at three minutes before, so "c" drops to the end
    // although its text is the newest.
    incoming.updatedAt = kDay.addSecs(-600);
    library->applyRemote(incoming);
    EXPECT_EQ(library->scripts().last().body, incoming.body);
    library->waitForSaves();
    ASSERT_EQ(store->saves.size(), 2);
    EXPECT_EQ(store->saves[1].body, incoming.body);

    // 90 s before kDay falls between "b" at 60 s and "d" at 180 s.
    const Script middle = makeScript(QStringLiteral("m"), kDay.addSecs(-90));
    library->applyRemote(middle);
    EXPECT_EQ(order(), (QStringList{"a", "b", "m", "d", "c"}));
    EXPECT_EQ(library->selection(), incoming.id);
    EXPECT_TRUE(changed.isEmpty());

    // Unlike deleteScript, an unknown id from sync never gets as far as the store.
    library->applyRemoteDeletion(QUuid::createUuid());
    EXPECT_TRUE(store->deletions.isEmpty());
    store->failDelete = true;
    // A local deletion is undone by a failing store, but this one removes the script from the list
    // regardless. The selection then moves to the newest, and onDelete stays silent.
    library->applyRemoteDeletion(incoming.id);
    EXPECT_EQ(order(), (QStringList{"a", "b", "m", "d"}));
    EXPECT_EQ(library->selection(), idOf("a"));
    EXPECT_TRUE(deleted.isEmpty());
}

// A copy from a computer whose clock runs ahead is dated in the future. It is listed as of the
// moment it came: first then, but below every script edited here since, also once a change from
// sync sorts the list again; its stored date stays as it came. Scripts loaded with dates still
// ahead count as of the start, and keep their dates' order among themselves.
TEST_F(LibraryModelTest, aScriptDatedInTheFutureIsListedAsOfWhenItCame) {
    start();
    const QDateTime came = clock->wallNow();
    // Nine minutes ahead. In the list it counts as dated `came`, which is what the edits below are
    // measured against.
    const Script ahead = makeScript(QStringLiteral("ahead"), came.addSecs(9 * 60));
    library->applyRemote(ahead);
    EXPECT_EQ(order(), (QStringList{"ahead", "a", "b", "c", "d"}));

    advance(60);
    // Edited 60 s after `came`, so "b" goes above "ahead", although the stored date of "ahead" is
    // still eight minutes off.
    library->updateBody(idOf("b"), QStringLiteral("edited here"));
    EXPECT_EQ(order(), (QStringList{"b", "ahead", "a", "c", "d"}));
    advance(60);
    // Another computer's edit of "c", made 30 s ago by a clock that is right.
    Script c = library->scripts()[3];
    c.body = QStringLiteral("edited there");
    // The clock is at came + 120 s, so this is came + 90 s: after the edit of "b" at 60 s and
    // after "ahead", which counts as 0 s.
    c.updatedAt = clock->wallNow().addSecs(-30);
    library->applyRemote(c);
    EXPECT_EQ(order(), (QStringList{"c", "b", "ahead", "a", "d"}));
    library->waitForSaves();
    ASSERT_FALSE(store->saves.isEmpty());
    EXPECT_EQ(store->saves.first(), ahead) << "stored with the date it came with";

    const Script further = makeScript(QStringLiteral("further"), came.addSecs(20 * 60));
    store->stored = {makeScript(QStringLiteral("past"), came), ahead, further};
    // The clock is 120 s past `came`, so the dates at 540 s and 1200 s are both still ahead when
    // this model loads. Their own dates then put "further" before "ahead".
    LibraryModel loaded(store, clock);
    QStringList titles;
    for (const Script& script : loaded.scripts()) titles.append(script.title);
    EXPECT_EQ(titles, (QStringList{"further", "ahead", "past"}));
    EXPECT_EQ(loaded.scripts()[1].updatedAt, ahead.updatedAt);
}

TEST_F(LibraryModelTest, signalsOnlyOnRealChange) {
    start();
    QSignalSpy selection(library.get(), &LibraryModel::selectionChanged);
    QSignalSpy query(library.get(), &LibraryModel::searchQueryChanged);
    library->setSelection(idOf("a"));
    // The value is the one already set, so this call must not signal.
    library->setSelection(idOf("a"));
    library->setSearchQuery(QStringLiteral("x"));
    library->setSearchQuery(QStringLiteral("x"));
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(query.count(), 1);
}

namespace {

// A store that logs every call with the thread it came on, and holds writes while its gate is
// shut (for at most a second, so a writer on the wrong thread shows up as a failure, not a hang).
class GatedScriptStore final : public ScriptStore {
public:
    // Filled by the test before it makes the model. Neither save nor deleteScript changes it, so
    // the title of a deleted script can still be looked up.
    QList<Script> stored;
    bool failSave = false;

    QList<Script> loadAll() override { return stored; }
    // Announces itself as waiting, passes the gate and only then logs the call, so the log shows
    // the order in which writes got through. With the gate open the wait returns at once without
    // giving up the lock.
    void save(const Script& script) override {
        std::unique_lock guard(m_lock);
        ++m_waiting;
        m_changed.notify_all();
        // Waiting releases the lock, which lets open() and calls() in meanwhile. The result isn't
        // looked at: after a second the write goes on even with the gate shut.
        m_changed.wait_for(guard, std::chrono::seconds(1), [this] { return m_open; });
        --m_waiting;
        m_calls.push_back({QStringLiteral("save %1 %2").arg(script.title, script.body), std::this_thread::get_id()});
        // Thrown after logging, so a failed write still shows up in calls().
        if (failSave) throw ScriptStoreError(QStringLiteral("disk full"));
    }
    void deleteScript(const QUuid& id) override {
        std::lock_guard guard(m_lock);
        const auto found = std::find_if(stored.begin(), stored.end(), [&](const Script& s) { return s.id == id; });
        m_calls.push_back({QStringLiteral("delete %1").arg(found == stored.end() ? QString() : found->title),
                           std::this_thread::get_id()});
    }

    void shut() {
        std::lock_guard guard(m_lock);
        m_open = false;
    }
    void open() {
        std::lock_guard guard(m_lock);
        m_open = true;
        // The writer at the gate and waitForBlockedWrite share one condition variable, so all are
        // woken and each checks its own condition.
        m_changed.notify_all();
    }
    // True once a write waits at the shut gate.
    bool waitForBlockedWrite() {
        std::unique_lock guard(m_lock);
        // A write that finds the gate open raises and lowers m_waiting under one hold of the lock,
        // so only a write that is really held can be seen here. False after 5 s without one.
        return m_changed.wait_for(guard, std::chrono::seconds(5), [this] { return m_waiting > 0; });
    }
    QStringList calls() {
        std::lock_guard guard(m_lock);
        QStringList out;
        for (const auto& call : m_calls) out.append(call.first);
        return out;
    }
    bool anyCallOn(std::thread::id thread) {
        std::lock_guard guard(m_lock);
        return std::any_of(m_calls.begin(), m_calls.end(), [&](const auto& call) { return call.second == thread; });
    }

private:
    // Guards the gate, the count of waiting writes and the log, which the test and the model's
    // writing thread both use.
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_waiting = 0;
    std::vector<std::pair<QString, std::thread::id>> m_calls;
};

}  // namespace

// Edits are written on the model's own thread, so a slow disk never holds up the typing; the
// writes keep the order of the edits, a script edited again while its write waits is written
// once with the newest text, and a deletion or the writes at quit come after what was queued.
TEST(LibraryModelWriting, editsAreWrittenOffTheMainThreadInOrderWithTheNewestText) {
    auto store = std::make_shared<GatedScriptStore>();
    store->stored = {makeScript(QStringLiteral("A"), kDay), makeScript(QStringLiteral("B"), kDay.addSecs(-1))};
    auto clock = std::make_shared<FakeClock>();
    LibraryModel library(store, clock);
    const QUuid a = store->stored[0].id, b = store->stored[1].id;
    // Moves the clock by the full delay, so the write is queued by the time this returns, but it
    // doesn't wait for the write itself.
    const auto edit = [&](const QUuid& id, const char* body) {
        library.updateBody(id, QString::fromLatin1(body));
        clock->advance(LibraryModel::kSaveDelaySeconds);
    };

    store->shut();
    edit(a, "1");  // its write now waits at the gate, and the model goes on
    ASSERT_TRUE(store->waitForBlockedWrite());
    edit(a, "2");
    edit(b, "1");
    edit(a, "3");  // overtakes "2", which never started
    store->open();
    library.waitForSaves();
    // "3" takes its turn after the write of "B", not in the place that "2" had in the queue.
    EXPECT_EQ(store->calls(), (QStringList{"save A 1", "save B 1", "save A 3"}));
    EXPECT_FALSE(store->anyCallOn(std::this_thread::get_id()));

    edit(a, "4");
    library.deleteScript(a);  // returns once done: after the write queued before it
    EXPECT_EQ(store->calls().mid(3), (QStringList{"save A 4", "delete A"}));

    edit(b, "2");
    // The clock isn't moved, so this edit is still within its delay and saveAll has to write it.
    library.updateBody(b, QStringLiteral("3"));
    library.saveAll();  // nothing is left to write once it returns
    // The write of "2" was queued earlier and comes first. "A" is deleted by now, so "B" is all
    // that saveAll has to write.
    EXPECT_EQ(store->calls().mid(5), (QStringList{"save B 2", "save B 3"}));
}

TEST(LibraryModelWriting, aFailedBackgroundWriteReachesLastError) {
    auto store = std::make_shared<GatedScriptStore>();
    store->stored = {makeScript(QStringLiteral("A"), kDay)};
    store->failSave = true;
    auto clock = std::make_shared<FakeClock>();
    LibraryModel library(store, clock);
    QSignalSpy spy(&library, &LibraryModel::lastErrorChanged);
    library.updateBody(store->stored[0].id, QStringLiteral("x"));
    clock->advance(LibraryModel::kSaveDelaySeconds);
    // The failure happens on the writing thread and reaches the model some time later, so the test
    // waits for it instead of reading lastError at once.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return library.lastError().has_value(); }));
    EXPECT_EQ(library.lastError(), QStringLiteral("disk full"));
    EXPECT_EQ(spy.count(), 1);
}

TEST(LibrarySearch, foldsCaseDiacriticsWidthAndHebrewPoints) {
    struct Case { const char* title; const char* body; const char* query; bool found; };
    // A blank query finds everything. Each term must occur, but one may be in the title and
    // another in the body, as in "keynote remarks". Title and body don't run together, so
    // "keynoteopening" finds nothing, and the Hebrew hyphen separates words just as a space does.
    const Case cases[] = {
        {"Talk", "hello world", "   ", true},
        {"Talk", "hello world", "HELLO", true},
        {"Talk", "un café noir", "cafe", true},
        {"Talk", "plain words", "ｗｏｒｄｓ", true},
        {"שיחה", "שָׁלוֹם עוֹלָם", "שלום", true},
        {"שיחה", "בית־ספר", "בית־ספר", true},
        {"שיחה", "בית־ספר", "בית ספר", true},
        {"Keynote", "opening remarks", "keynote remarks", true},
        {"Keynote", "opening remarks", "closing", false},
        {"Keynote", "opening remarks", "keynoteopening", false},
    };
    // A model with a single script for each row, so the number found is 1 or 0.
    for (const auto& c : cases) {
        auto store = std::make_shared<RecordingScriptStore>();
        store->stored = {makeScript(QString::fromUtf8(c.title), kDay, QString::fromUtf8(c.body))};
        LibraryModel model(store, std::make_shared<FakeClock>());
        model.setSearchQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(model.filteredScripts().size(), c.found ? 1 : 0) << c.query << " in " << c.body;
    }
    EXPECT_EQ(LibraryModel::stripHebrewPoints(QString::fromUtf8("שָׁלוֹם")), QString::fromUtf8("שלום"));
    // The em space, the line break and the tab all separate terms, and the spaces at both ends
    // give no empty ones.
    EXPECT_EQ(LibraryModel::searchTerms(QStringLiteral(" A\u2003b\n\tC ")), (QStringList{"a", "b", "c"}));
}
