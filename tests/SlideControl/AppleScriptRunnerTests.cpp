// The script runner over a fake script service: one script object per text, one script at a
// time in the order of the calls and never on the caller's thread, and the error map. Then the
// deck errors' texts and the Linux service, which reports the programs as not running.

#include "DeckTaskOutcome.h"
#include "FakeAppleScriptHost.h"

#include "Platform/Localization.h"
#include "SlideControl/AppleScriptRunner.h"
#include "SlideControl/DeckError.h"
#include "TestSupport.h"
#include "TranslationTables.h"


#include <gtest/gtest.h>

#include <thread>

namespace {

// Checks AppleScriptRunner by handing it a fake host that records, in order, which texts were made
// into scripts and which were run. A test sets how the fake behaves, builds the runner on the same
// shared host, and uses outcomeOf to turn the returned task into a value or an error. The number
// table and the error texts are checked without a host, and the last test takes the system's own
// host instead of the fake. The fixture sets English first, since an expected text can come from
// the translations.
struct AppleScriptRunnerTest : ::testing::Test {
    void SetUp() override { Localization::setLanguage(QStringLiteral("en")); }

    std::shared_ptr<FakeAppleScriptHost> host = std::make_shared<FakeAppleScriptHost>();
};

}  // namespace

TEST_F(AppleScriptRunnerTest, eachDistinctTextIsMadeIntoOneScriptObject) {
    AppleScriptRunner runner(host);
    for (const char* text : {"go to slide 4", "go to slide 4", "go to slide 5", "go to slide 4"})
        ASSERT_TRUE(outcomeOf(runner.run(QString::fromLatin1(text), QStringLiteral("Keynote"))).value);
    // Four calls but two objects: the second and fourth calls reuse the one made for slide 4, so
    // only slide 5 adds an entry. Each call still counts as a run.
    EXPECT_EQ(host->made(), QStringList({"go to slide 4", "go to slide 5"}));
    EXPECT_EQ(host->ran().size(), 4);
}

TEST_F(AppleScriptRunnerTest, resultsComeBackAndFailuresBecomeDeckErrors) {
    host->answer = [](const QString& text) -> HostedScript::Outcome {
        if (text == QLatin1String("count")) return AppleEventDescriptor::integer(12);
        return AppleScriptErrorInfo{-1743, QStringLiteral("Not authorised")};
    };
    AppleScriptRunner runner(host);
    const auto counted = outcomeOf(runner.run(QStringLiteral("count"), QStringLiteral("Keynote")));
    ASSERT_TRUE(counted.value);
    EXPECT_EQ(counted.value->int32Value(), 12);
    const auto refused = outcomeOf(runner.run(QStringLiteral("step"), QStringLiteral("Keynote")));
    EXPECT_EQ(refused.error, DeckError::notPermitted(QStringLiteral("Keynote")));
}

TEST_F(AppleScriptRunnerTest, callsMadeWhileAScriptRunsWaitAndRunInOrderOffTheMainThread) {
    host->holdFirst = true;
    host->answer = [](const QString& text) -> HostedScript::Outcome { return AppleEventDescriptor::text(text); };
    AppleScriptRunner runner(host);
    QStringList finished;
    // The lambda is a coroutine, and its capture lives in the lambda object, not in the
    // coroutine's frame. Both note and finished therefore have to outlive the three tasks; a
    // lambda called as a temporary would leave them with a dangling capture.
    auto note = [&finished](QCoro::Task<AppleEventDescriptor> task) -> QCoro::Task<> {
        finished.append(*(co_await task).stringValue());
    };
    QCoro::Task<> first = note(runner.run(QStringLiteral("one"), QStringLiteral("PowerPoint")));
    // The later calls must be made while the first script is held. Otherwise the three might run
    // without ever overlapping, and the test would show nothing about waiting.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return host->holding(); }));
    QCoro::Task<> second = note(runner.run(QStringLiteral("two"), QStringLiteral("PowerPoint")));
    QCoro::Task<> third = note(runner.run(QStringLiteral("three"), QStringLiteral("PowerPoint")));
    // The condition can't come true, so this only lets the time limit of 20 run out, which gives a
    // script that started too early the chance to show up in ran().
    TestSupport::waitUntil([] { return false; }, 20);
    EXPECT_EQ(host->ran(), QStringList({"one"})) << "the later calls wait for the running script";
    EXPECT_TRUE(finished.isEmpty());

    host->release();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.size() == 3; }));
    EXPECT_EQ(host->ran(), QStringList({"one", "two", "three"}));
    EXPECT_EQ(finished, QStringList({"one", "two", "three"}));
    EXPECT_NE(host->lastThread(), std::this_thread::get_id());
}

TEST_F(AppleScriptRunnerTest, aTextTheServiceCannotMakeIsAScriptError) {
    host->refuseToMake = true;
    AppleScriptRunner runner(host);
    const auto outcome = outcomeOf(runner.run(QStringLiteral("garbled"), QStringLiteral("Keynote")));
    EXPECT_EQ(outcome.error, DeckError::script(Localization::text(QStringLiteral("deck.error.scriptNotMade"))));
}

TEST(AppleScriptRunnerErrors, numbersMapToTheirDeckErrors) {
    struct Case {
        QVariant number;
        QVariant message;
        DeckError expected;
    };
    const QString m = QStringLiteral("Can’t get slide 40.");
    // The row for -1712 has no message, so its text is a default sentence naming the number,
    // followed by the number in brackets as for any script error. A number that is missing, is
    // text or isn't whole counts as 0, which is why the text "-600" doesn't become notRunning. A
    // message that isn't text, like 7, gives way to the default sentence.
    const Case cases[] = {
        {-1743, m, DeckError::notPermitted(QStringLiteral("Keynote"))},
        {-1744, QVariant(), DeckError::notPermitted(QStringLiteral("Keynote"))},
        {-600, m, DeckError::notRunning()},
        {-609, m, DeckError::notRunning()},
        {-1728, m, DeckError::script(m + QStringLiteral(" (-1728)"))},
        {-1712, QVariant(), DeckError::script(QStringLiteral("AppleScript error -1712 (-1712)"))},
        {QVariant(), QVariant(), DeckError::script(QStringLiteral("AppleScript error 0 (0)"))},
        {QStringLiteral("-600"), m, DeckError::script(m + QStringLiteral(" (0)"))},  // no number
        {-50.5, m, DeckError::script(m + QStringLiteral(" (0)"))},                   // no whole number
        {-50, 7, DeckError::script(QStringLiteral("AppleScript error -50 (-50)"))},   // no text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number.toString().toStdString());
        EXPECT_EQ(AppleScriptRunner::errorFor({c.number, c.message}, QStringLiteral("Keynote")), c.expected);
    }
}

TEST(DeckErrors, describeThemselvesForTheUserAndForTheLog) {
    Localization::setLanguage(QStringLiteral("en"));
    struct Case {
        DeckError error;
        QString description;
        QString logged;
    };
    // In the log, quotation marks, line feeds and backslashes within a message are escaped, so an
    // entry stays on one line. The description for the user keeps the same message unchanged.
    const Case cases[] = {
        {DeckError::notPermitted(QStringLiteral("Keynote")),
         Localization::format(QStringLiteral("deck.error.notPermitted %@"), QStringLiteral("Keynote")),
         QStringLiteral("notPermitted(app: \"Keynote\")")},
        {DeckError::script(QStringLiteral("Can’t get \"slide\"\n(-1728)\\")), QStringLiteral("Can’t get \"slide\"\n(-1728)\\"),
         QStringLiteral("script(\"Can’t get \\\"slide\\\"\\n(-1728)\\\\\")")},
        {DeckError::notRunning(), Localization::text(QStringLiteral("deck.error.notRunning")), QStringLiteral("notRunning")},
        {DeckError::noPresentation(), Localization::text(QStringLiteral("deck.error.noPresentation")),
         QStringLiteral("noPresentation")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged.toStdString());
        EXPECT_EQ(c.error.localizedDescription(), c.description);
        EXPECT_EQ(c.error.logText(), c.logged);
    }
    // Equality has to compare the text or program name as well as the kind of error, or the
    // comparisons in the other tests would accept a wrong message.
    EXPECT_NE(DeckError::script(QStringLiteral("a")), DeckError::script(QStringLiteral("b")));
    EXPECT_NE(DeckError::notPermitted(QStringLiteral("Keynote")), DeckError::notPermitted(QStringLiteral("PowerPoint")));
}

TEST(DeckErrors, bothLanguagesHaveEveryTextWithItsSpecifiers) {
    expectBothLanguagesMatch(QStringLiteral("Deck"));
}

TEST(LinuxAppleScript, everyScriptFindsItsProgramNotRunning) {
    AppleScriptRunner runner(makeSystemAppleScriptHost());
    const auto outcome = outcomeOf(runner.run(QStringLiteral("tell application id \"com.apple.iWork.Keynote\" to count documents"),
                                              QStringLiteral("Keynote")));
    EXPECT_EQ(outcome.error, DeckError::notRunning());
}
