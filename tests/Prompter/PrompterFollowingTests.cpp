// The prompter following a reader end to end: a short English script shown through the
// controller on the real stage, its synthesised reading played through the scripted microphone,
// the system speech engine (PocketSphinx) and the word tracker, on a simulated clock stepped one
// 1,024-frame block at a time. The line the prompter moves to must keep up with the reading and
// reach the last line.

#include "../../bench/FollowingEndToEnd/FollowingFixtures.h"

#include "Platform/ScriptedAudioBackend.h"
#include "Platform/WavFile.h"

#include "FollowingPrompter.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

TEST(PrompterFollowing, targetLineFollowsAnEnglishReadingToTheLastLine) {
    if (!systemSpeechRecognition()->recognizer(QStringLiteral("en-US"), {})->isAvailable())
        GTEST_SKIP() << "the PocketSphinx US English model is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()) GTEST_SKIP() << "sox is not installed";

    // Three sentences of the following fixtures, read word for word.
    const FollowingFixtures::Reading reading{QStringLiteral("prompter"), {{0, {}}, {1, {}}, {2, {}}}};
    const QString folder = TestSupport::freshFolder(QStringLiteral("prompterFollowing"));
    QString error;
    ASSERT_TRUE(FollowingFixtures::make(reading, folder, &error)) << error.toStdString();
    const auto truth = FollowingFixtures::readTable(folder + QStringLiteral("/prompter.tsv"), &error);
    ASSERT_TRUE(truth) << error.toStdString();
    const auto audio = WavFile::read(folder + QStringLiteral("/prompter.wav"), &error);
    ASSERT_TRUE(audio) << error.toStdString();

    FollowingPrompter::prepareSettings();

    FollowingPrompter following(*audio);
    const auto& scripted = following.microphone.scripted;
    const auto& gated = following.microphone.gated;
    const auto& clock = following.clock;
    const auto& recognition = following.recognition;
    WordTracker& tracker = *following.tracker;
    PrompterController& controller = *following.controller;

    QStringList paragraphs;
    for (int s = 0; s < 3; ++s) paragraphs << FollowingFixtures::scriptSentences()[s];
    controller.show(paragraphs, {}, TextDirection::ltr);
    const QList<FormattedLine> lines = controller.engine().lines();
    const QList<double> places = controller.engine().wordPlaces();
    const int lastTextLine = int(lines.size()) - 2;
    ASSERT_GE(lastTextLine, 3) << "the script wraps into several lines";

    // The reveal passes, the microphone starts and the tracker loads its engine.
    clock->advance(3);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tracker.isRunning() || !controller.engine().tracksWords(); }, 20000));
    ASSERT_TRUE(tracker.isRunning()) << tracker.lastError().value_or(QString()).toStdString();

    // One block at a time: after each, the recogniser finishes, the main thread takes its
    // updates, and the clock (with the prompter's frames) moves on by the block.
    const double rate = audio->format.sampleRate;
    const double start = clock->now();
    const long long blocks = (audio->frames() + AudioBackend::kBlockFrames - 1) / AudioBackend::kBlockFrames;
    const double blockSeconds = double(AudioBackend::kBlockFrames) / rate;
    struct Sample {
        double time;
        double target;
    };
    std::vector<Sample> samples;
    for (long long b = 1; b <= blocks; ++b) {
        if (!gated->waitForBlocks(b, [&] { return scripted->blocksDelivered() >= blocks; })) break;
        clock->advance(blockSeconds);
        recognition->waitUntilIdle();
        for (int k = 0; k < 4; ++k) QCoreApplication::processEvents();
        samples.push_back({clock->now() - start, controller.engine().target()});
        gated->allow(b + 1);
    }
    gated->open();
    // Let the text settle on the last words.
    for (int k = 0; k < 60; ++k) {
        clock->advance(1.0 / 30);
        recognition->waitUntilIdle();
        QCoreApplication::processEvents();
    }

    // A second and a half after each spoken word ends, the target line is at most one line
    // behind the line of that word; the prompter runs more than a line ahead of the reader only
    // for moments (a wrong match that the next words correct).
    const auto targetAt = [&](double time) {
        double target = 0;
        for (const Sample& s : samples)
            if (s.time <= time) target = s.target;
        return target;
    };
    const auto readerLineAt = [&](double time) {
        int line = 0;
        for (const auto& word : *truth)
            if (word.start <= time && word.scriptWord >= 0 && word.scriptWord < places.size())
                line = int(places[word.scriptWord]);
        return line;
    };
    QStringList behind;
    for (const auto& word : *truth) {
        if (word.scriptWord < 0 || word.scriptWord >= places.size()) continue;
        const int wordLine = int(places[word.scriptWord]);
        const double target = targetAt(word.end + 1.5);
        if (int(target) < wordLine - 1) behind << QStringLiteral("%1 (line %2, target %3)").arg(word.word).arg(wordLine).arg(target);
    }
    EXPECT_TRUE(behind.isEmpty()) << behind.join(QStringLiteral(", ")).toStdString();
    int ahead = 0;
    for (const Sample& s : samples)
        if (int(s.target) > readerLineAt(s.time) + 1) ++ahead;
    EXPECT_LE(double(ahead) / double(samples.size()), 0.1) << ahead << " of " << samples.size() << " blocks";
    EXPECT_GE(int(controller.engine().target()), lastTextLine) << "the prompter reaches the last line";

    controller.hide();
    for (int k = 0; k < 4; ++k) QCoreApplication::processEvents();
    TestSupport::clearSettings();
}

}  // namespace
