/*
 * Runs the caption transcriber against a scripted recogniser, so that the words, errors and
 * silences it hears are known. A call goes through the takes of a film, prepares a sound copy of a
 * take, feeds it to a request and waits for the handler; the words that come back are moved from
 * the take's time to the film's. Tests fill the answer table before the call and afterwards look
 * at the words, the recogniser's counters and the log. The last test covers how a recogniser is
 * chosen for a language.
 */
#include "Studio/CaptionRecognition.h"
#include "Studio/CaptionTranscriber.h"

#include "ExportFixtures.h"
#include "StudioPrinting.h"

#include "Platform/Media/MediaProbe.h"
#include "Platform/Media/MediaSamples.h"
#include "VoiceFollowing/TrackingLog.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>

namespace {

using CaptionTranscriber::Options;
using CaptionTranscriber::TranscriberError;
using Segment = StudioExporter::Segment;
using Word = SpeechRecognizer::Word;

// A recogniser that answers each task as soon as its audio has ended, from a table keyed by the
// audio's length in whole seconds; a length without an entry is never answered. Safe to use
// from the transcriber's worker.
class AnsweringRecognizer final : public SpeechRecognizer {
public:
    // The handler calls of one task, in order: a result, an error, or both.
    struct Call {
        std::optional<Result> result;
        std::optional<QString> error;
    };
    // endAudio reads this table without taking the lock, so it has to be filled before a
    // transcription starts.
    std::map<long long, std::vector<Call>> answers;
    bool onDevice = true;
    bool available = true;

    // Guards the two counters and lastHandler, which the transcriber's worker changes while a test
    // may be waiting on them. It is not recursive, so cancel must not be called by code that holds
    // it.
    std::mutex lock;
    int tasksMade = 0;
    int tasksCancelled = 0;
    ResultHandler lastHandler;  // kept, to answer a task after its time is up

    // Adds up the samples it is given and keeps none of them: only their number and rate decide
    // the answer.
    struct Audio final : Request {
        AnsweringRecognizer* owner = nullptr;
        ResultHandler handler;
        long long samples = 0;
        double rate = 0;
        void append(std::span<const float> s, double sampleRate) override {
            samples += static_cast<long long>(s.size());
            rate = sampleRate;
        }
        void endAudio() override {
            // Rounding to whole seconds absorbs the few samples by which a converted copy may
            // differ from its take. The length is that of the sound fed in, here the whole take
            // and not a segment of it, so takes that need different answers must differ in whole
            // seconds.
            const long long seconds = std::llround(double(samples) / rate);
            const auto found = owner->answers.find(seconds);
            // Returning without a call leaves the recognition open, which is what the time limit
            // and cancelling tests build on.
            if (found == owner->answers.end()) return;
            // The handler runs inside endAudio, on the caller's thread, so the transcriber must
            // cope with an answer that arrives before endAudio returns. recognitionTask has to
            // come first, as it is what sets the handler.
            for (const Call& call : found->second) handler(call.result, call.error);
        }
    };
    struct Running final : Task {
        AnsweringRecognizer* owner = nullptr;
        void cancel() override {
            std::lock_guard guard(owner->lock);
            ++owner->tasksCancelled;
        }
    };

    bool isAvailable() const override { return available; }
    bool supportsOnDeviceRecognition() const override { return onDevice; }
    std::shared_ptr<Request> makeRequest() override {
        auto audio = std::make_shared<Audio>();
        // A plain pointer: the recogniser has to outlive its requests and tasks.
        audio->owner = this;
        return audio;
    }
    // The handler is copied into lastHandler before it is moved into the request; the other way
    // round lastHandler would be left with a moved-from function.
    std::shared_ptr<Task> recognitionTask(std::shared_ptr<Request> request, ResultHandler handler) override {
        {
            std::lock_guard guard(lock);
            ++tasksMade;
            lastHandler = handler;
        }
        // The cast is unchecked, so the request must be one that makeRequest of this class
        // returned.
        std::static_pointer_cast<Audio>(request)->handler = std::move(handler);
        auto task = std::make_shared<Running>();
        task->owner = this;
        return task;
    }
    void waitUntilIdle() override {}
};

// Knows one language and notes what it was asked for: locales grows with every lookup, while
// vocabulary holds the words of the latest one.
class AnsweringRecognition final : public SpeechRecognition {
public:
    std::shared_ptr<AnsweringRecognizer> english = std::make_shared<AnsweringRecognizer>();
    Authorization answer = Authorization::authorized;
    std::mutex lock;
    QStringList locales;
    QList<RecognitionWord> vocabulary;

    std::shared_ptr<SpeechRecognizer> recognizer(const QString& localeID, const QList<RecognitionWord>& words) override {
        std::lock_guard guard(lock);
        locales << localeID;
        vocabulary = words;
        // Matches the full identifier only, so a caller that passed on a bare "en" would get no
        // recogniser.
        return localeID == QLatin1String("en-US") ? english : nullptr;
    }
    Authorization authorizationStatus() override { return answer; }
    // Answers before it returns, so a caller must not count on the reply coming later.
    void requestAuthorization(std::function<void(Authorization)> done) override { done(answer); }
};

// A result with its closing flag set, whose text is its words joined by spaces. The texts are
// gathered before the list is moved away. The name is legal because final has a special meaning
// only in class and virtual function declarations.
AnsweringRecognizer::Call final(QList<Word> words) {
    QStringList texts;
    for (const Word& w : words) texts << w.text;
    return {SpeechRecognizer::Result{texts.join(' '), true, std::move(words)}, std::nullopt};
}

// Takes an end time, as the expected words do, and turns it into the length that the recogniser's
// words carry: 4.5 to 4.8 becomes a start of 4.5 and a length of 0.3.
Word word(const char* text, double start, double end) { return {QString::fromUtf8(text), start, end - start}; }

// A log that cannot be opened reads as empty, so waiting for a line can begin before the file
// exists.
QString logText() {
    QFile file(TrackingLog::fileURL());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Polls instead of reading once, so a line that reaches the file shortly after the call still
// counts.
bool logged(const QString& text) {
    return TestSupport::waitUntil([&] { return logText().contains(text); }, 2000);
}

// The temporary folder is shared with other programs and runs, so a test compares this list before
// and after instead of expecting it to be empty.
QStringList leftoverFiles() {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("captions-*.caf")}, QDir::Files);
}

// GoogleTest builds a new fixture for each test, so the counters start at 0 and the answer table
// is empty.
struct TranscriberFixture : ::testing::Test {
    QString folder = TestSupport::freshFolder(QStringLiteral("transcriber"));
    std::shared_ptr<AnsweringRecognition> recognition = std::make_shared<AnsweringRecognition>();

    // A take of sound only: a quiet tone of `seconds`, or no sound at all.
    QString take(const QString& name, double seconds, bool sound = true) {
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(ExportFixtures::writeTake(path, seconds, sound ? std::optional(MediaFixtures::tone(seconds)) : std::nullopt,
                                              !sound));
        return path;
    }
    // Reads the recognition member when called, so a test that replaces it has to ask for new
    // options afterwards. The script is there to give the recogniser a vocabulary.
    Options options(double timeout = CaptionTranscriber::kRecognitionTimeout) {
        Options made;
        made.recognition = recognition;
        made.script = QStringLiteral("Hello world");
        made.timeoutSeconds = timeout;
        return made;
    }
    AnsweringRecognizer& recognizer() { return *recognition->english; }
};

// The gain is 0.7 / peak, limited to 31.6, which is 30 dB: 0.35 gives 2, while 0.01 would give 70
// and is cut. A peak of 0 gets the limit as well instead of a division by zero, and a peak above
// 0.7 is turned down.
TEST(CaptionTranscriberGain, bringsThePeakToSevenTenthsWithAtMostThirtyDecibels) {
    struct Case {
        float peak;
        float gain;
    };
    const Case kCases[] = {{0.0f, 31.6f}, {0.000001f, 31.6f}, {0.01f, 31.6f}, {0.35f, 2.0f}, {0.7f, 1.0f}, {1.4f, 0.5f}};
    for (const Case& c : kCases) EXPECT_FLOAT_EQ(CaptionTranscriber::gain(c.peak), c.gain) << c.peak;
}

// The start alone decides, with a little slack: the new words begin at 4.0, so c at 3.99 goes,
// while b at 3.98 stays although it ends after 4.0. d goes too, even though no new word reaches
// its time. An empty result removes nothing.
TEST(CaptionTranscriberCollector, aNewResultReplacesTheWordsFromItsStartOn) {
    CaptionTranscriber::WordCollector collector;
    collector.merge({{"a", 1.0, 1.5}, {"b", 3.98, 4.2}, {"c", 3.99, 4.5}, {"d", 5.0, 5.5}});
    collector.merge({});
    EXPECT_EQ(collector.words().size(), 4);
    collector.merge({{"e", 4.0, 4.4}, {"f", 4.5, 4.9}});
    const QList<TimedWord> expected = {{"a", 1.0, 1.5}, {"b", 3.98, 4.2}, {"e", 4.0, 4.4}, {"f", 4.5, 4.9}};
    EXPECT_EQ(collector.words(), expected);

    CaptionTranscriber::OnceFlag once;
    EXPECT_TRUE(once.trySet());
    EXPECT_FALSE(once.trySet());
    EXPECT_TRUE(once.isSet());
}

// The film uses two parts of A and then B, so a time in A's second part moves by 2 - 3 = -1 s and
// one in B by 4 s: five goes from 4.5 to 3.5. A word reaching 0.04 s over a cut is trimmed to it
// (edge ends at 2.0, early starts there), while over, reaching 0.1 s past it, is dropped.
TEST_F(TranscriberFixture, placesEachTakesWordsOnTheFilmsTimeLineRecognisingEveryTakeOnce) {
    const QString a = take(QStringLiteral("A.mov"), 5.0);
    const QString b = take(QStringLiteral("B.mov"), 1.0);
    recognizer().answers[5] = {final({word("one", 0.0, 0.4), word("edge", 1.96, 2.04), word("over", 1.9, 2.1),
                                      word("early", 2.96, 3.3), word("five", 4.5, 4.8)})};
    recognizer().answers[1] = {final({word("bee", 0.2, 0.5)})};
    // Starting without a log makes the count of lines below the count for this call.
    QFile::remove(TrackingLog::fileURL());
    const QStringList before = leftoverFiles();

    const std::vector<Segment> film = {{a, 0.0, 2.0}, {a, 3.0, 5.0}, {b, 0.0, 1.0}};
    const QList<TimedWord> words = QCoro::waitFor(CaptionTranscriber::transcribe(film, QStringLiteral("en"), options()));
    const QList<TimedWord> expected = {{"one", 0.0, 0.4}, {"edge", 1.96, 2.0}, {"early", 2.0, 2.3}, {"five", 3.5, 3.8},
                                       {"bee", 4.2, 4.5}};
    ASSERT_EQ(words.size(), expected.size());
    for (qsizetype i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].text, expected[i].text);
        EXPECT_NEAR(words[i].start, expected[i].start, 1e-9) << words[i].text.toStdString();
        EXPECT_NEAR(words[i].end, expected[i].end, 1e-9) << words[i].text.toStdString();
    }
    // Three segments come from two files, so there are two recognitions.
    EXPECT_EQ(recognizer().tasksMade, 2);
    EXPECT_EQ(recognition->locales, (QStringList{"en-US", "en-US"}));
    EXPECT_FALSE(recognition->vocabulary.isEmpty()) << "the recogniser is told the script's words";
    // Five words are logged for A though four reach the film: the count is taken before words are
    // matched to segments.
    EXPECT_TRUE(logged(QStringLiteral("studio: captions A.mov: 5 words\n")));
    EXPECT_TRUE(logged(QStringLiteral("studio: captions B.mov: 1 words\n")));
    EXPECT_EQ(logText().count(QStringLiteral("studio: captions A.mov: ")), 1);
    EXPECT_EQ(leftoverFiles(), before) << "prepared files are removed";
    EXPECT_TRUE(QCoro::waitFor(CaptionTranscriber::transcribe({}, QStringLiteral("en"), options())).isEmpty());
}

// The tone's gain is 0.7 / 0.125 = 5.6, well below the limit. The caller owns the file that
// prepareAudio returns and has to remove it.
TEST_F(TranscriberFixture, preparesA16kHzMonoCopyBroughtToItsPeakTarget) {
    QFile::remove(TrackingLog::fileURL());
    // A tone at 0.125 of full scale: brought up to 0.7.
    const QString loud = take(QStringLiteral("Tone.mov"), 1.0);
    const QString prepared = CaptionTranscriber::prepareAudio(loud);
    EXPECT_TRUE(QFileInfo(prepared).fileName().startsWith(QLatin1String("captions-")));
    EXPECT_TRUE(prepared.endsWith(QLatin1String(".caf")));
    EXPECT_EQ(QFileInfo(prepared).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    const auto info = probeMedia(prepared);
    ASSERT_TRUE(info && info->firstAudio());
    const auto samples = decodeAudioSamples(prepared, 16000, 1);
    ASSERT_TRUE(samples && !samples->empty());
    float peak = 0;
    for (float s : *samples) peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, 0.7f, 0.02f);
    EXPECT_NEAR(double(samples->size()), 16000.0, 400.0);
    CaptionTranscriber::removeTemporaryFile(prepared);
    EXPECT_FALSE(QFile::exists(prepared));
    CaptionTranscriber::removeTemporaryFile(prepared);  // a missing file is no error

    const QString silent = folder + QStringLiteral("/Silent.mov");
    ASSERT_TRUE(ExportFixtures::writeTake(silent, 1.0, SoundSignals::silence(1.0), false));
    CaptionTranscriber::removeTemporaryFile(CaptionTranscriber::prepareAudio(silent));
    // Silence has no finite level in decibels, so its peak is logged as -120; it is prepared with
    // the largest gain and is no failure.
    EXPECT_TRUE(logged(QStringLiteral("studio: captions audio Silent.mov peak -120.0 dBFS, gain +30.0 dB\n")));
}

// A take that fails still takes up its time in the film: the first three last 2 + 1 + 3 = 6 s, so
// fine moves from 0.1 to 6.1, and kept, one second further on, from 0.5 to 7.5.
TEST_F(TranscriberFixture, aTakeThatCannotBeHeardGivesNoWordsAndTheOthersStillDo) {
    const QString good = take(QStringLiteral("Good.mov"), 1.0);
    const QString mute = take(QStringLiteral("Mute.mov"), 2.0, false);
    const QString broken = folder + QStringLiteral("/Broken.mov");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie");
    file.close();
    recognizer().answers[1] = {final({word("fine", 0.1, 0.4)})};
    // A recogniser error before any word: that take gives none.
    const QString failing = take(QStringLiteral("Failing.mov"), 3.0);
    recognizer().answers[3] = {{std::nullopt, QStringLiteral("no speech detected")}};
    // An error after some words: the words count.
    const QString partly = take(QStringLiteral("Partly.mov"), 4.0);
    recognizer().answers[4] = {{SpeechRecognizer::Result{"kept", false, {word("kept", 0.5, 0.9)}}, std::nullopt},
                               {std::nullopt, QStringLiteral("interrupted")}};
    QFile::remove(TrackingLog::fileURL());

    const std::vector<Segment> film = {{mute, 0.0, 2.0}, {broken, 0.0, 1.0}, {failing, 0.0, 3.0}, {good, 0.0, 1.0},
                                       {partly, 0.0, 4.0}};
    const QList<TimedWord> words = CaptionTranscriber::transcribeNow(film, QStringLiteral("en"), options());
    const QList<TimedWord> expected = {{"fine", 6.1, 6.4}, {"kept", 7.5, 7.9}};
    EXPECT_EQ(words, expected);
    EXPECT_TRUE(logged(QStringLiteral("studio: captions Mute.mov failed: the take has no sound\n")));
    EXPECT_TRUE(logged(QStringLiteral("studio: captions Broken.mov failed: ")));
    EXPECT_TRUE(logged(QStringLiteral("studio: captions Failing.mov failed: no speech detected\n")));
    EXPECT_TRUE(logged(QStringLiteral("studio: captions Partly.mov: 1 words\n")));
}

TEST_F(TranscriberFixture, aRecogniserThatCannotWorkHereFailsTheWholeCall) {
    const QString a = take(QStringLiteral("A.mov"), 1.0);
    const std::vector<Segment> film = {{a, 0.0, 1.0}};
    struct Case {
        const char* name;
        std::function<void(AnsweringRecognition&)> setUp;
        const char* language;
    };
    const Case kCases[] = {
        {"not allowed", [](AnsweringRecognition& r) { r.answer = SpeechRecognition::Authorization::denied; }, "en"},
        {"no recogniser for the language", [](AnsweringRecognition&) {}, "he"},
        {"not on this computer", [](AnsweringRecognition& r) { r.english->onDevice = false; }, "en"},
        {"its model is missing", [](AnsweringRecognition& r) { r.english->available = false; }, "en"},
    };
    for (const Case& c : kCases) {
        // A new recogniser for each case, so one case's settings do not reach the next.
        recognition = std::make_shared<AnsweringRecognition>();
        c.setUp(*recognition);
        EXPECT_THROW(CaptionTranscriber::transcribeNow(film, QString::fromUtf8(c.language), options()), TranscriberError)
            << c.name;
    }
    // Only the last case's lookups are seen here: one, made although the model turned out to be
    // missing.
    EXPECT_EQ(recognition->locales, QStringList{"en-US"});
    EXPECT_FALSE(TranscriberError::unavailable().localizedDescription().isEmpty());
    // A missing translation would typically show the key itself, so the text has to differ from
    // it.
    EXPECT_NE(TranscriberError::unavailable().localizedDescription(), QStringLiteral("studio.captions.unavailable"));
}

// The table has no entry for 2 s, so only the limit of 0.02 s can end the wait. The recogniser may
// keep the handler beyond the call, so the handler must not rely on anything that ended with it.
TEST_F(TranscriberFixture, aStuckRecognitionIsStoppedAtTheTimeLimit) {
    const QString a = take(QStringLiteral("A.mov"), 2.0);
    // No answer for a 2 s take: the recognition never ends by itself.
    EXPECT_THROW(CaptionTranscriber::transcribeNow({{a, 0.0, 2.0}}, QStringLiteral("en"), options(0.02)), TranscriberError);
    EXPECT_EQ(recognizer().tasksCancelled, 1);
    // Its result, arriving late, goes nowhere.
    recognizer().lastHandler(SpeechRecognizer::Result{"late", true, {word("late", 0, 1)}}, std::nullopt);
    recognizer().lastHandler(std::nullopt, QStringLiteral("late error"));
}

// The call blocks its thread, hence the worker. The options keep the default time limit, and the
// error type tells a cancelled call from one that timed out.
TEST_F(TranscriberFixture, aCancelledCallStopsTheRecognitionAndEndsAtOnce) {
    const QString a = take(QStringLiteral("A.mov"), 2.0);
    auto cancel = std::make_shared<CaptionTranscriber::CancelFlag>();
    Options opts = options();
    opts.cancel = cancel;
    // The test polls this flag while the worker runs, so it is atomic; threwCancelled can be a
    // plain bool because it is read only after the join.
    std::atomic<bool> ended{false};
    bool threwCancelled = false;
    std::thread worker([&] {
        try {
            CaptionTranscriber::transcribeNow({{a, 0.0, 2.0}}, QStringLiteral("en"), opts);
        } catch (const CaptionTranscriber::Cancelled&) {
            threwCancelled = true;
        } catch (...) {
        }
        ended = true;
    });
    // Waits until a task exists, so that cancelling meets a running recognition and not the
    // preparation before it.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        std::lock_guard guard(recognizer().lock);
        return recognizer().tasksMade == 1;
    }));
    cancel->cancel();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ended.load(); }, 2000));
    worker.join();
    EXPECT_TRUE(threwCancelled);
    EXPECT_EQ(recognizer().tasksCancelled, 1);
    // Cancelled before it starts, a call recognises nothing.
    EXPECT_THROW(CaptionTranscriber::transcribeNow({{a, 0.0, 2.0}}, QStringLiteral("en"), opts), CaptionTranscriber::Cancelled);
    // The flag stays set and the options share it, so the second call stops before it makes a
    // task.
    EXPECT_EQ(recognizer().tasksMade, 1);
}

}  // namespace

namespace {

// Of the five entries two are kept: [1] is too short, "a" is not a number and -1 is negative. A
// bad entry is passed over without losing the good ones, and text that is not JSON gives an empty
// list instead of an error.
TEST(CaptionRecognition, hebrewNeedsADownloadedModelThatNamesItsAlignmentHeads) {
    const auto heads = CaptionRecognition::alignmentHeads(
        QByteArrayLiteral(R"({"alignment_heads": [[2, 4], [3, 1], [1], ["a", 2], [-1, 0]], "max_length": 448})"));
    EXPECT_EQ(heads, (std::vector<std::pair<int, int>>{{2, 4}, {3, 1}}));
    EXPECT_TRUE(CaptionRecognition::alignmentHeads("{}").empty());
    EXPECT_TRUE(CaptionRecognition::alignmentHeads("not json").empty());

    // The test's own application folder holds no model: Hebrew has no recogniser, English does.
    ASSERT_FALSE(CaptionRecognition::hebrewModel());
    auto english = std::make_shared<AnsweringRecognition>();
    const auto recognition = CaptionRecognition::make(english, nullptr);
    EXPECT_EQ(recognition->recognizer(QStringLiteral("he-IL"), {}), nullptr);
    // The same object comes back, so English goes straight to the recognition passed in.
    EXPECT_EQ(recognition->recognizer(QStringLiteral("en-US"), {}), english->english);
}

}  // namespace
