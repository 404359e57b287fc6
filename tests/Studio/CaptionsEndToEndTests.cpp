// Captions made with the real recogniser: a synthesised English reading of a known script is
// recorded into a take, heard by PocketSphinx through its helper program, and built into
// captions, whose words and times are checked against what the synthesiser said and when.

#include "../../bench/FollowingEndToEnd/FollowingFixtures.h"

#include "ExportFixtures.h"
#include "StudioPrinting.h"
#include "TestSupport.h"

#include "Platform/WavFile.h"
#include "Studio/CaptionBuilder.h"
#include "Studio/CaptionTranscriber.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CaptionsEndToEnd, aSynthesisedReadingGivesTheScriptsWordsAtTheirTimes) {
    const auto recognition = systemSpeechRecognition();
    if (!recognition->recognizer(QStringLiteral("en-US"), {})->isAvailable())
        GTEST_SKIP() << "the PocketSphinx US English model is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()) GTEST_SKIP() << "sox is not installed";

    const QString folder = TestSupport::freshFolder(QStringLiteral("captions-e2e"));
    FollowingFixtures::Reading reading{QStringLiteral("three"), {{0, {}}, {1, {}}, {2, {}}}};
    QString error;
    ASSERT_TRUE(FollowingFixtures::make(reading, folder, &error)) << error.toStdString();
    const auto truth = FollowingFixtures::readTable(folder + QStringLiteral("/three.tsv"), &error);
    ASSERT_TRUE(truth) << error.toStdString();
    const auto audio = WavFile::read(folder + QStringLiteral("/three.wav"));
    ASSERT_TRUE(audio);
    // The take begins 1 s before the reading; the film uses it from 0.5 s on.
    std::vector<float> sound(48000, 0.0f);
    sound.insert(sound.end(), audio->samples.begin(), audio->samples.end());
    sound.insert(sound.end(), 48000, 0.0f);
    const QString take = folder + QStringLiteral("/take.mov");
    ASSERT_TRUE(ExportFixtures::writeTake(take, double(sound.size()) / 48000.0, sound, false));

    const QString script = FollowingFixtures::scriptSentences().mid(0, 3).join(QLatin1Char('\n'));
    CaptionTranscriber::Options options;
    options.recognition = recognition;
    options.script = script;
    const double filmStart = 0.5, shift = 1.0 - filmStart;
    const QList<TimedWord> words = CaptionTranscriber::transcribeNow(
        {{take, filmStart, double(sound.size()) / 48000.0}}, QStringLiteral("en"), options);
    ASSERT_FALSE(words.isEmpty());

    // Every spoken word found among the heard ones, in order, within 0.3 s of when it was said.
    int found = 0;
    qsizetype from = 0;
    for (const FollowingFixtures::TruthWord& said : *truth) {
        for (qsizetype k = from; k < std::min(from + 4, words.size()); ++k) {
            if (FollowingFixtures::bare(words[k].text) != said.word) continue;
            EXPECT_NEAR(words[k].start, said.start + shift, 0.3) << said.word.toStdString();
            EXPECT_NEAR(words[k].end, said.end + shift, 0.3) << said.word.toStdString();
            ++found;
            from = k + 1;
            break;
        }
    }
    EXPECT_GE(found, int(truth->size()) * 9 / 10) << "of " << truth->size() << " words";

    const QList<Caption> captions = CaptionBuilder::build(script, {}, words);
    QStringList shown;
    QList<double> starts;
    for (const Caption& c : captions) {
        shown << c.lines.join(QLatin1Char(' '));
        starts << c.wordStarts;
        EXPECT_FALSE(c.needsReview) << c.lines.join(' ').toStdString();
    }
    EXPECT_EQ(shown.join(QLatin1Char(' ')), FollowingFixtures::scriptSentences().mid(0, 3).join(QLatin1Char(' ')));
    ASSERT_EQ(starts.size(), qsizetype(truth->size()));
    for (qsizetype k = 0; k < starts.size(); ++k)
        EXPECT_NEAR(starts[k], (*truth)[std::size_t(k)].start + shift, 0.3) << (*truth)[std::size_t(k)].word.toStdString();
}

}  // namespace
