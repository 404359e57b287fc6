// The whole voice-following chain on synthesised readings: scripted audio → voice input →
// system speech engine (PocketSphinx) → aligner, on a simulated clock. Loose bounds, so a broken
// link in the chain shows without the test depending on the recogniser's finer behaviour; the
// tool followingEndToEnd reports the exact figures.

#include "../../bench/FollowingEndToEnd/FollowingFixtures.h"
#include "../../bench/FollowingEndToEnd/FollowingRun.h"

#include "TestSupport.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(FollowingEndToEnd, followsVerbatimAndSkippingReadings) {
    if (!systemSpeechRecognition()->recognizer(QStringLiteral("en-US"), {})->isAvailable())
        GTEST_SKIP() << "the PocketSphinx US English model is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()) GTEST_SKIP() << "sox is not installed";
    const QString folder = TestSupport::freshFolder(QStringLiteral("following"));
    for (const auto& reading : FollowingFixtures::readings()) {
        if (reading.name != QLatin1String("verbatim") && reading.name != QLatin1String("skip")) continue;
        SCOPED_TRACE(reading.name.toStdString());
        QString error;
        ASSERT_TRUE(FollowingFixtures::make(reading, folder, &error)) << error.toStdString();
        const auto truth = FollowingFixtures::readTable(folder + QLatin1Char('/') + reading.name + ".tsv", &error);
        ASSERT_TRUE(truth) << error.toStdString();
        const auto report = FollowingRun::run(FollowingFixtures::scriptText(),
                                              folder + QLatin1Char('/') + reading.name + ".wav", *truth);
        ASSERT_TRUE(report.error.isEmpty()) << report.error.toStdString();
        EXPECT_LE(report.p90Lag, 0.6) << report.summary(reading.name).toStdString();
        // A guess of the recogniser's must not send the prompter elsewhere in the script.
        EXPECT_EQ(report.wrongJumps, 0) << report.summary(reading.name).toStdString();
        if (reading.name == QLatin1String("verbatim"))
            EXPECT_GE(report.withinTwo, 0.9) << report.summary(reading.name).toStdString();
        else
            EXPECT_EQ(report.resync.size(), 1u);
        for (int words : report.resync) {
            EXPECT_GE(words, 1);
            EXPECT_LE(words, 6) << report.summary(reading.name).toStdString();
        }
    }
}
