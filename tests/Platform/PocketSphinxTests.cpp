#include "Platform/SpeechRecognizer.h"
#include "Platform/PocketSphinx/SphinxPipe.h"
#include "Platform/PocketSphinx/SphinxVocabulary.h"
#include "Platform/WavFile.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

TEST(SphinxVocabulary, wordsCrossThePipeWithTheirFormsAndUnusableTextsStayOut) {
    const QList<RecognitionWord> words = {{QStringLiteral("hello"), {}},
                                          {QStringLiteral("$149"), {QStringLiteral("one hundred forty nine dollars"),
                                                                    QStringLiteral("one forty nine dollars")}},
                                          {QStringLiteral("it's"), {}}};
    EXPECT_EQ(SphinxVocabulary::decode(SphinxVocabulary::encode(words)), words);
    // The decoder's marks, white space, parentheses (its variant numbers) and empty texts are no words.
    const QByteArray body = "<s>\n[NOISE]\nre(2)\n\ngood\tgood \t\nmorning\n";
    EXPECT_EQ(SphinxVocabulary::decode(body),
              (QList<RecognitionWord>{{QStringLiteral("good"), {QStringLiteral("good")}}, {QStringLiteral("morning"), {}}}));
    EXPECT_EQ(SphinxVocabulary::sequence(words),
              (QStringList{QStringLiteral("hello"), QStringLiteral("$149"), QStringLiteral("it's")}));
}

TEST(SphinxVocabulary, arpaModelCountsEveryOrderAndBacksOff) {
    const QByteArray arpa = SphinxVocabulary::arpa({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"),
                                                    QStringLiteral("b"), QStringLiteral("c")});
    // <s> a b a b c </s>: unigrams a b c </s> and <s>; bigrams <s>a ab ba bc c</s>; trigrams <s>ab aba bab abc bc</s>.
    EXPECT_TRUE(arpa.startsWith("\\data\\\nngram 1=5\nngram 2=5\nngram 3=5\n")) << arpa.constData();
    EXPECT_TRUE(arpa.contains("\n-99.000000 <s> ")) << arpa.constData();
    EXPECT_TRUE(arpa.contains(" b c\n")) << "a seen trigram";
    EXPECT_TRUE(arpa.endsWith("\\end\\\n"));
    // a → b seen twice out of two: (2 − 0.1)/2 after discounting.
    EXPECT_TRUE(arpa.contains(QByteArray::number(std::log10(0.95), 'f', 6) + " a b ")) << arpa.constData();
}

// Every utterance starts with <s>, and the reader may be anywhere in the script when one starts:
// the script's first word keeps only half of what follows <s>, the rest goes to every word.
TEST(SphinxVocabulary, anUtteranceMayStartAnywhereInTheScript) {
    const QStringList words = {QStringLiteral("on"), QStringLiteral("the"), QStringLiteral("morning"),
                               QStringLiteral("her"), QStringLiteral("daughter")};
    const QByteArray arpa = SphinxVocabulary::arpa(words);
    const auto number = [](double value) { return QByteArray::number(std::log10(value), 'f', 6); };
    EXPECT_TRUE(arpa.contains("\n" + number(0.5) + " <s> on")) << arpa.constData();
    // Unigrams with one added: each of the five words and </s> 2 of 12; the back-off weight of
    // <s> spreads the other half over the words but "on".
    EXPECT_TRUE(arpa.contains("\n-99.000000 <s> " + number(0.5 / (1.0 - 2.0 / 12.0)) + "\n")) << arpa.constData();
    EXPECT_TRUE(arpa.contains(" on the morning\n")) << "the script's own order stays";
}

TEST(SphinxVocabulary, dictionaryTakesKnownEntriesThenDerivesThenLeavesOut) {
    const QHash<QString, QStringList> known = {
        {QStringLiteral("read"), {QStringLiteral("read R IY D"), QStringLiteral("read(2) R EH D")}}};
    QStringList missing;
    const QByteArray lines = SphinxVocabulary::dictionary(
        {{QStringLiteral("read"), {}}, {QStringLiteral("zorb"), {}}, {QStringLiteral("read"), {}}, {QStringLiteral("xq"), {}}},
        known,
        [](const QString& word) -> std::optional<QString> {
            if (word == QLatin1String("zorb")) return QStringLiteral("Z AO R B");
            return std::nullopt;
        },
        &missing);
    EXPECT_EQ(lines, QByteArray("read R IY D\nread(2) R EH D\nzorb Z AO R B\n"));
    EXPECT_EQ(missing, QStringList{QStringLiteral("xq")});
}

TEST(SphinxVocabulary, formsArePronouncedWordByWordWithLettersByTheirNames) {
    const QHash<QString, QStringList> known = {
        {QStringLiteral("nine"), {QStringLiteral("nine N AY N")}},
        {QStringLiteral("dollars"), {QStringLiteral("dollars D AA L ER Z"), QStringLiteral("dollars(2) D AO L ER Z")}},
        {QStringLiteral("a"), {QStringLiteral("a AH"), QStringLiteral("a(2) EY")}},
        {QStringLiteral("us"), {QStringLiteral("us AH S")}}};
    const auto none = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    QStringList missing;
    const QByteArray lines = SphinxVocabulary::dictionary(
        {{QStringLiteral("$9"), {QStringLiteral("nine dollars")}},
         {QStringLiteral("a"), {}},                                            // the article, as spelt
         {QStringLiteral("gpus"), {QStringLiteral("g p u's"), QStringLiteral("g p u")}},
         {QStringLiteral("us"), {QStringLiteral("u s")}},                      // "US" and "us" are one word
         {QStringLiteral("us"), {}},
         {QStringLiteral("$4"), {QStringLiteral("four dollars")}}},            // "four" is unknown
        known, none, &missing);
    EXPECT_EQ(lines, QByteArray("$9 N AY N D AA L ER Z\n$9(2) N AY N D AO L ER Z\n"
                                "a AH\na(2) EY\n"
                                "gpus JH IY P IY Y UW Z\ngpus(2) JH IY P IY Y UW\n"
                                "us Y UW EH S\nus(2) AH S\n"));
    EXPECT_EQ(missing, QStringList{QStringLiteral("$4")});
}

TEST(SphinxVocabulary, fliteDerivesRecognizerPhonesForUnknownWords) {
    const auto phones = SphinxVocabulary::fliteLetterToSound(QStringLiteral("cadenzo"));
    ASSERT_TRUE(phones);
    const QStringList set = {"AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D", "DH", "EH", "ER", "EY", "F",
                             "G",  "HH", "IH", "IY", "JH", "K",  "L",  "M",  "N", "NG", "OW", "OY", "P",  "R",
                             "S",  "SH", "T",  "TH", "UH", "UW", "V",  "W",  "Y", "Z",  "ZH"};
    for (const QString& phone : phones->split(QLatin1Char(' '))) EXPECT_TRUE(set.contains(phone)) << phone.toStdString();
    EXPECT_TRUE(phones->startsWith(QLatin1String("K "))) << phones->toStdString();
}

TEST(PocketSphinx, offersEnglishOnlyAndNeedsNoPermission) {
    auto system = systemSpeechRecognition();
    EXPECT_EQ(system->recognizer(QStringLiteral("he-IL"), {}), nullptr);
    EXPECT_EQ(system->authorizationStatus(), SpeechRecognition::Authorization::authorized);
    auto english = system->recognizer(QStringLiteral("en-US"), {});
    ASSERT_NE(english, nullptr);
    EXPECT_TRUE(english->supportsOnDeviceRecognition());
}

namespace {

// A price and a year among the words: the recogniser writes them as the script does.
const QStringList kSentence =
    QStringLiteral("the quick brown fox jumps over the lazy dog for $9 in 2021 near the cadenzo river").split(QLatin1Char(' '));

QList<RecognitionWord> sentenceWords() {
    QList<RecognitionWord> words;
    for (const QString& word : kSentence) {
        QStringList forms;
        if (word == QLatin1String("$9")) forms << QStringLiteral("nine dollars");
        if (word == QLatin1String("2021")) forms << QStringLiteral("twenty twenty one") << QStringLiteral("two thousand twenty one");
        words.append({word, forms});
    }
    return words;
}

// The sentence spoken by flite, resampled to 16 kHz by sox; none when either tool is missing.
std::optional<WavFile> spokenSentence(const QString& name) {
    const QString flite = QStandardPaths::findExecutable(QStringLiteral("flite"));
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (flite.isEmpty() || sox.isEmpty()) return std::nullopt;
    const QString folder = TestSupport::freshFolder(name);
    const QString raw = folder + QStringLiteral("/raw.wav");
    const QString wav = folder + QStringLiteral("/sentence.wav");
    if (QProcess::execute(flite, {QStringLiteral("-t"), kSentence.join(QLatin1Char(' ')), QStringLiteral("-o"), raw}) != 0 ||
        QProcess::execute(sox, {QStringLiteral("-R"), raw, QStringLiteral("-r"), QStringLiteral("16000"), wav}) != 0)
        return std::nullopt;
    return WavFile::read(wav);
}

// What one task reported, filled from the recogniser's thread.
struct Heard {
    std::mutex lock;
    QStringList partials;
    std::optional<QString> final;
    std::optional<QString> error;
    QList<SpeechRecognizer::Word> words;  // of the final result

    SpeechRecognizer::ResultHandler handler() {
        return [this](std::optional<SpeechRecognizer::Result> result, std::optional<QString> failure) {
            std::lock_guard guard(lock);
            if (result && result->isFinal) words = result->words;
            if (result && result->isFinal) final = result->text;
            else if (result) partials << result->text;
            if (failure) error = failure;
        };
    }
    bool ended() {
        std::lock_guard guard(lock);
        return final.has_value() || error.has_value();
    }
};

void feed(SpeechRecognizer::Request& request, std::span<const float> samples) {
    const std::vector<float> silence(8000, 0.0f);
    request.append(silence, 16000.0);
    for (std::size_t at = 0; at < samples.size(); at += 1024)
        request.append(samples.subspan(at, std::min<std::size_t>(1024, samples.size() - at)), 16000.0);
}

// Half a second of silence after the speech, the end of the audio, and the helper's last answer.
void endAndWait(SpeechRecognizer& recognizer, SpeechRecognizer::Request& request) {
    request.append(std::vector<float>(8000, 0.0f), 16000.0);
    request.endAudio();
    recognizer.waitUntilIdle();
}

// Words of `heard` in the sentence's order: the longest common subsequence.
qsizetype inOrder(const QString& heard) {
    const QStringList words = heard.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<std::vector<qsizetype>> common(words.size() + 1, std::vector<qsizetype>(kSentence.size() + 1, 0));
    for (qsizetype i = 1; i <= words.size(); ++i)
        for (qsizetype j = 1; j <= kSentence.size(); ++j)
            common[i][j] = words[i - 1] == kSentence[j - 1] ? common[i - 1][j - 1] + 1
                                                             : std::max(common[i - 1][j], common[i][j - 1]);
    return common[words.size()][kSentence.size()];
}

// The helper programs this process started, by process id.
std::vector<pid_t> helperChildren(const QByteArray& program = QByteArrayLiteral("cadenzo-sphinx")) {
    std::vector<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (line.contains("(" + program + ")") && fields.size() > 1 && fields[1].toInt() == getpid()) found.push_back(pid);
    }
    return found;
}

}  // namespace

// A synthesised sentence fed in 1,024-sample blocks through the helper program.
TEST(PocketSphinx, recognisesASynthesisedSentenceOfTheScript) {
    auto recognizer = systemSpeechRecognition()->recognizer(QStringLiteral("en-US"), sentenceWords());
    if (!recognizer->isAvailable()) GTEST_SKIP() << "the PocketSphinx US English model or its helper is missing";
    const auto audio = spokenSentence(QStringLiteral("sphinx"));
    if (!audio) GTEST_SKIP() << "flite and sox are needed to make the speech";
    ASSERT_EQ(audio->format.channels, 1);

    Heard heard;
    auto request = recognizer->makeRequest();
    auto task = recognizer->recognitionTask(request, heard.handler());
    feed(*request, audio->samples);
    endAndWait(*recognizer, *request);
    // The helper decodes on one thread: no pool of BLAS threads, one a core, spinning as it starts.
    const auto helpers = helperChildren();
    ASSERT_EQ(helpers.size(), 1u);
    EXPECT_EQ(QDir(QStringLiteral("/proc/%1/task").arg(helpers[0])).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    std::lock_guard guard(heard.lock);
    EXPECT_FALSE(heard.partials.isEmpty());
    ASSERT_TRUE(heard.final) << heard.error.value_or(QString()).toStdString();
    EXPECT_GE(inOrder(*heard.final), kSentence.size() - 2) << heard.final->toStdString();
        // The final result carries the words as heard, timed in order within the audio.
    ASSERT_GE(heard.words.size(), kSentence.size() - 2);
    const double length = double(audio->samples.size()) / audio->format.sampleRate + 0.5;
    for (qsizetype k = 0; k < heard.words.size(); ++k) {
        EXPECT_GE(heard.words[k].duration, 0.0);
        EXPECT_LE(heard.words[k].start + heard.words[k].duration, length);
        if (k > 0) {
            EXPECT_GE(heard.words[k].start, heard.words[k - 1].start);
        }
    }
}

// The words of a task are timed from its own start, whatever the helper decoded before it and
// however many utterances the pauses split it into, and however the audio was gathered on its
// way to the helper.
TEST(PocketSphinx, wordsAreTimedFromTheirTasksStartAcrossPausesAndTasks) {
    auto recognizer = systemSpeechRecognition()->recognizer(QStringLiteral("en-US"), sentenceWords());
    if (!recognizer->isAvailable()) GTEST_SKIP() << "the PocketSphinx US English model or its helper is missing";
    const auto audio = spokenSentence(QStringLiteral("sphinx-twice"));
    if (!audio) GTEST_SKIP() << "flite and sox are needed to make the speech";
    const double sentence = double(audio->samples.size()) / 16000.0;
    for (const bool twice : {true, false}) {
        SCOPED_TRACE(twice ? "two sentences a second apart, then" : "one sentence in a second task");
        Heard heard;
        auto request = recognizer->makeRequest();
        auto task = recognizer->recognitionTask(request, heard.handler());
        feed(*request, audio->samples);  // half a second of silence, then the sentence
        if (twice) {
            request->append(std::vector<float>(8000, 0.0f), 16000.0);
            feed(*request, audio->samples);
        }
        endAndWait(*recognizer, *request);
        std::lock_guard guard(heard.lock);
        ASSERT_TRUE(heard.final) << heard.error.value_or(QString()).toStdString();
        const qsizetype expected = (twice ? 2 : 1) * kSentence.size();
        ASSERT_GE(heard.words.size(), expected - 4);
        // The first word comes just after the first half second; in the second sentence, a
        // second later than in the first.
        const auto firstFrom = [&](double after) {
            for (const SpeechRecognizer::Word& word : heard.words)
                if (word.start >= after) return word.start;
            return -1.0;
        };
        const double first = firstFrom(0.0);
        EXPECT_GT(first, 0.5);
        EXPECT_LT(first, 1.0);
        if (twice) {
            EXPECT_NEAR(firstFrom(0.5 + sentence), first + sentence + 1.0, 0.15);
        }
        const double length = (twice ? 2.0 : 1.0) * (sentence + 0.5) + 0.5;
        EXPECT_LE(heard.words.back().start + heard.words.back().duration, length);
    }
}

// The decoder hears sounds against the mean of what it has heard, and starts from the acoustic
// model's: a quiet microphone is far from it. The first sentence is heard all the same.
TEST(PocketSphinx, aQuietVoiceIsHeardFromItsFirstWords) {
    auto recognizer = systemSpeechRecognition()->recognizer(QStringLiteral("en-US"), sentenceWords());
    if (!recognizer->isAvailable()) GTEST_SKIP() << "the PocketSphinx US English model or its helper is missing";
    auto audio = spokenSentence(QStringLiteral("sphinx-quiet"));
    if (!audio) GTEST_SKIP() << "flite and sox are needed to make the speech";
    for (float& sample : audio->samples) sample *= 0.01f;

    Heard heard;
    auto request = recognizer->makeRequest();
    auto task = recognizer->recognitionTask(request, heard.handler());
    // At four times the pace of speech, so the decoder hears it piece by piece as from a
    // microphone rather than all at once.
    request->append(std::vector<float>(8000, 0.0f), 16000.0);
    recognizer->waitUntilIdle();
    const std::span<const float> samples(audio->samples);
    for (std::size_t at = 0; at < samples.size(); at += 1024) {
        request->append(samples.subspan(at, std::min<std::size_t>(1024, samples.size() - at)), 16000.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    endAndWait(*recognizer, *request);
    std::lock_guard guard(heard.lock);
    ASSERT_TRUE(heard.final) << heard.error.value_or(QString()).toStdString();
    EXPECT_GE(inOrder(*heard.final), kSentence.size() - 2) << heard.final->toStdString();
}

// The decoder may abort its process; the application only loses the task it was serving.
TEST(PocketSphinx, aKilledHelperEndsItsTaskWithAnErrorAndTheNextTaskStartsAnother) {
    auto recognizer = systemSpeechRecognition()->recognizer(QStringLiteral("en-US"), sentenceWords());
    if (!recognizer->isAvailable()) GTEST_SKIP() << "the PocketSphinx US English model or its helper is missing";
    const auto audio = spokenSentence(QStringLiteral("sphinx-killed"));
    if (!audio) GTEST_SKIP() << "flite and sox are needed to make the speech";

    Heard first;
    auto request = recognizer->makeRequest();
    auto task = recognizer->recognitionTask(request, first.handler());
    feed(*request, std::span(audio->samples).first(audio->samples.size() / 2));
    recognizer->waitUntilIdle();
    const auto helpers = helperChildren();
    ASSERT_EQ(helpers.size(), 1u);
    ASSERT_EQ(kill(helpers[0], SIGKILL), 0);
    feed(*request, std::span(audio->samples).subspan(audio->samples.size() / 2));
    recognizer->waitUntilIdle();
    {
        std::lock_guard guard(first.lock);
        EXPECT_FALSE(first.partials.isEmpty());
        EXPECT_FALSE(first.final);
        EXPECT_EQ(first.error, QStringLiteral("the speech recogniser stopped"));
    }
    EXPECT_TRUE(recognizer->isAvailable());

    Heard second;
    auto again = recognizer->makeRequest();
    auto next = recognizer->recognitionTask(again, second.handler());
    feed(*again, audio->samples);
    endAndWait(*recognizer, *again);
    std::lock_guard guard(second.lock);
    ASSERT_TRUE(second.final) << second.error.value_or(QString()).toStdString();
    EXPECT_GE(inOrder(*second.final), kSentence.size() - 2) << second.final->toStdString();
    EXPECT_EQ(helperChildren().size(), 1u);
}

// A helper that ends before it has recognised anything stands for one that cannot build its
// decoder. Its task fails, and a wait returns only once that failure has been reported: the
// handler reports a moment late (as a busy receiver of results may), so a wait answered before
// the failure would return first and find none.
TEST(PocketSphinx, aHelperThatNeverWorksLeavesTheRecognizerUnavailable) {
    EXPECT_FALSE(systemSpeechRecognition(QString())->recognizer(QStringLiteral("en-US"), {})->isAvailable());

    const QString quits = QStandardPaths::findExecutable(QStringLiteral("true"));
    ASSERT_FALSE(quits.isEmpty());
    // One that reads nothing and ends a little later: the script's words, more than a pipe holds,
    // are still being written when it goes, and the wait has been asked for by then.
    const QString endsLater = TestSupport::freshFolder(QStringLiteral("sphinx-never-works")) + QStringLiteral("/helper");
    {
        QFile script(endsLater);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec sleep 0.3\n");
    }
    ASSERT_TRUE(QFile::setPermissions(endsLater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QList<RecognitionWord> manyWords;
    for (int i = 0; i < 20000; ++i) manyWords.append({QStringLiteral("word%1").arg(i), {}});

    const struct {
        const char* name;
        QString program;
        QList<RecognitionWord> words;
    } cases[] = {
        {"ends at once", quits, sentenceWords()},
        {"ends while its words are written", endsLater, manyWords},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recognizer = systemSpeechRecognition(c.program)->recognizer(QStringLiteral("en-US"), c.words);
        if (!recognizer->isAvailable()) GTEST_SKIP() << "the PocketSphinx US English model is not installed";
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            Heard heard;
            const SpeechRecognizer::ResultHandler report = heard.handler();
            auto request = recognizer->makeRequest();
            auto task = recognizer->recognitionTask(request, [&report](std::optional<SpeechRecognizer::Result> result,
                                                                       std::optional<QString> failure) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                report(std::move(result), std::move(failure));
            });
            feed(*request, std::vector<float>(16000, 0.1f));
            recognizer->waitUntilIdle();
            std::lock_guard guard(heard.lock);
            EXPECT_TRUE(heard.error.has_value());
            EXPECT_FALSE(heard.final);
            EXPECT_FALSE(recognizer->isAvailable());
        }
    }
}

TEST(SphinxPipe, messagesCrossAPipeWholeAndMalformedOnesEndTheReading) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::vector<SphinxPipe::Message> messages = {
        {SphinxPipe::Kind::words, 0, 0.0, {}, QByteArrayLiteral("Good\nmorning")},
        {SphinxPipe::Kind::audio, 7, 48000.0, {0.5f, -0.25f, 1.0f}, {}},
        {SphinxPipe::Kind::audio, 7, 16000.0, {}, {}},
        {SphinxPipe::Kind::partial, 7, 0.0, {}, QStringLiteral("good morning").toUtf8()},
        {SphinxPipe::Kind::timed, 7, 0.0, {}, SphinxPipe::encodeTimed({{"good", 0.25, 0.5}, {"morning", 0.5, 1.125}})},
        {SphinxPipe::Kind::sync, 42, 0.0, {}, {}},
    };
    for (const auto& message : messages) ASSERT_TRUE(SphinxPipe::writeAll(ends[1], SphinxPipe::encode(message)));
    for (const auto& message : messages) EXPECT_EQ(SphinxPipe::read(ends[0]), message);

    const auto raw = [](char kind, std::uint32_t length, QByteArray body) {
        QByteArray out(1, kind);
        out.append(reinterpret_cast<const char*>(&length), sizeof length);
        return out + body;
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } malformed[] = {
        {"unknown kind", raw('Q', 4, QByteArray(4, '\0'))},
        {"body without its number", raw('S', 2, QByteArray(2, '\0'))},
        {"audio without its rate", raw('A', 8, QByteArray(8, '\0'))},
        {"audio with a partial sample", raw('A', 14, QByteArray(14, '\0'))},
        {"body too large", raw('P', SphinxPipe::kLargestBody + 1, {})},
        {"cut short", raw('P', 10, QByteArray(6, '\0'))},
    };
    close(ends[0]);
    close(ends[1]);
    for (const auto& c : malformed) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_TRUE(SphinxPipe::writeAll(ends[1], c.bytes));
        close(ends[1]);
        EXPECT_FALSE(SphinxPipe::read(ends[0]));
        close(ends[0]);
    }
}

TEST(SphinxPipe, timedWordsKeepTheirMillisecondsAndBadLinesAreSkipped) {
    const std::vector<SphinxPipe::TimedWord> words = {{"good", 0.25, 0.5}, {"morning", 1.0005, 2.25}};
    EXPECT_EQ(SphinxPipe::encodeTimed(words), QByteArrayLiteral("0.250 0.500 good\n1.000 2.250 morning\n"));
    const QByteArray mixed = "0.250 0.500 good\nnot a line\n1 2\nx 2 word\n3.5 4 last\n";
    const std::vector<SphinxPipe::TimedWord> decoded = SphinxPipe::decodeTimed(mixed);
    const std::vector<SphinxPipe::TimedWord> expected = {{"good", 0.25, 0.5}, {"last", 3.5, 4.0}};
    EXPECT_EQ(decoded, expected);
}

// A helper that stops reading (hung in its decoder) fills its input pipe and the worker's write
// blocks; the recogniser must still go at once, and take the helper with it.
TEST(PocketSphinx, aHungHelperNeitherHoldsTheRecognizersEndNorOutlivesIt) {
    const QString hung = TestSupport::freshFolder(QStringLiteral("sphinx-hung")) + QStringLiteral("/helper");
    {
        QFile script(hung);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec sleep 600\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto recognizer = systemSpeechRecognition(hung)->recognizer(QStringLiteral("en-US"), sentenceWords());
    if (!recognizer->isAvailable()) GTEST_SKIP() << "the PocketSphinx US English model is not installed";
    Heard heard;
    auto request = recognizer->makeRequest();
    auto task = recognizer->recognitionTask(request, heard.handler());
    request->append(std::vector<float>(65536, 0.1f), 16000.0);  // more than a pipe holds

    pid_t helper = 0;
    const auto inputFull = [&] {
        const auto helpers = helperChildren(QByteArrayLiteral("sleep"));
        if (helpers.size() != 1) return false;
        helper = helpers[0];
        const int input = open(QByteArray("/proc/" + QByteArray::number(helper) + "/fd/0").constData(),
                               O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int buffered = 0;
        const bool known = input >= 0 && ioctl(input, FIONREAD, &buffered) == 0;
        if (input >= 0) close(input);
        return known && buffered >= 32768;  // the audio is being written: the write cannot end
    };
    ASSERT_TRUE(TestSupport::waitUntil(inputFull)) << "the worker never filled the helper's input";

    auto gone = std::make_shared<std::atomic<bool>>(false);
    std::thread ending([recognizer = std::move(recognizer), gone]() mutable {
        recognizer.reset();
        *gone = true;
    });
    const bool ended = TestSupport::waitUntil([&] { return gone->load(); }, 2000);
    if (ended) ending.join();
    else ending.detach();
    ASSERT_TRUE(ended) << "the recogniser's end waits on its hung helper";
    EXPECT_TRUE(kill(helper, 0) != 0 && errno == ESRCH) << "the helper is still there or was not reaped";
}

// Whatever the worker makes of the pieces, the helper receives every sample once, in order, at
// its own rate, and never a piece shorter than 40 ms except the last one at a rate.
TEST(PocketSphinx, audioReachesTheHelperWholeInPiecesOfAtLeastFortyMilliseconds) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("sphinx-pieces"));
    const QString received = folder + QStringLiteral("/received");
    const QString helper = folder + QStringLiteral("/helper");
    {
        QFile script(helper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The shell holds its output open while cat records the input: the helper stays.
        script.write("#!/bin/sh\ncat > '" + received.toUtf8() + "'\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto recognizer = systemSpeechRecognition(helper)->recognizer(QStringLiteral("en-US"), sentenceWords());
    if (!recognizer->isAvailable()) GTEST_SKIP() << "the PocketSphinx US English model is not installed";
    Heard heard;
    auto request = recognizer->makeRequest();
    auto task = recognizer->recognitionTask(request, heard.handler());
    // Five blocks of 21 ms at 48 kHz, then one of 64 ms at 16 kHz; every sample numbered.
    float next = 0;
    for (int b = 0; b < 6; ++b) {
        std::vector<float> block(1024);
        for (float& sample : block) sample = next++;
        request->append(block, b < 5 ? 48000.0 : 16000.0);
    }
    request->endAudio();

    std::vector<SphinxPipe::Message> messages;
    const auto endArrived = [&] {
        messages.clear();
        const int fd = open(QFile::encodeName(received).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        while (auto message = SphinxPipe::read(fd)) messages.push_back(*message);
        close(fd);
        return !messages.empty() && messages.back().kind == SphinxPipe::Kind::end;
    };
    ASSERT_TRUE(TestSupport::waitUntil(endArrived)) << "the end of the audio never reached the helper";
    std::vector<const SphinxPipe::Message*> pieces;
    for (const auto& message : messages)
        if (message.kind == SphinxPipe::Kind::audio) pieces.push_back(&message);
    std::vector<float> all;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const SphinxPipe::Message& piece = *pieces[k];
        const bool lastAtItsRate = k + 1 == pieces.size() || pieces[k + 1]->sampleRate != piece.sampleRate;
        if (!lastAtItsRate) {
            EXPECT_GE(double(piece.samples.size()), 0.04 * piece.sampleRate) << k;
        }
        const bool fromTheFirstFive = !piece.samples.empty() && piece.samples.back() < 5 * 1024;
        const bool fromTheSixth = !piece.samples.empty() && piece.samples.front() >= 5 * 1024;
        EXPECT_TRUE(fromTheFirstFive || fromTheSixth) << k;
        EXPECT_EQ(piece.sampleRate, fromTheSixth ? 16000.0 : 48000.0) << k;
        all.insert(all.end(), piece.samples.begin(), piece.samples.end());
    }
    ASSERT_EQ(all.size(), 6u * 1024u);
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], float(i)) << i;
}
