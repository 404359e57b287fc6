#include "Platform/SpeechRecognizer.h"
#include "Platform/SphinxVocabulary.h"
#include "Platform/WavFile.h"

#include "TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <mutex>

TEST(SphinxVocabulary, spellsScriptWordsAsTheDictionaryDoes) {
    const QStringList text = {QStringLiteral("Hello,"), QStringLiteral("world!"), QStringLiteral("It’s"),
                              QStringLiteral("well-known:"), QStringLiteral("2024"), QStringLiteral("'quoted'"),
                              QStringLiteral("R2D2"), QStringLiteral("—")};
    EXPECT_EQ(SphinxVocabulary::words(text),
              (QStringList{QStringLiteral("hello"), QStringLiteral("world"), QStringLiteral("it's"),
                           QStringLiteral("well"), QStringLiteral("known"), QStringLiteral("quoted")}));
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

TEST(SphinxVocabulary, dictionaryTakesKnownEntriesThenDerivesThenLeavesOut) {
    const QHash<QString, QStringList> known = {
        {QStringLiteral("read"), {QStringLiteral("read R IY D"), QStringLiteral("read(2) R EH D")}}};
    QStringList missing;
    const QByteArray lines = SphinxVocabulary::dictionary(
        {QStringLiteral("read"), QStringLiteral("zorb"), QStringLiteral("read"), QStringLiteral("xq")}, known,
        [](const QString& word) -> std::optional<QString> {
            if (word == QLatin1String("zorb")) return QStringLiteral("Z AO R B");
            return std::nullopt;
        },
        &missing);
    EXPECT_EQ(lines, QByteArray("read R IY D\nread(2) R EH D\nzorb Z AO R B\n"));
    EXPECT_EQ(missing, QStringList{QStringLiteral("xq")});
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

// A synthesised sentence (flite, resampled to 16 kHz by sox) fed in 1,024-sample blocks.
TEST(PocketSphinx, recognisesASynthesisedSentenceOfTheScript) {
    auto system = systemSpeechRecognition();
    const QStringList words = QStringLiteral("the quick brown fox jumps over the lazy dog near the cadenzo river")
                                  .split(QLatin1Char(' '));
    auto recognizer = system->recognizer(QStringLiteral("en-US"), words);
    if (!recognizer->isAvailable()) GTEST_SKIP() << "the PocketSphinx US English model is not installed";
    const QString flite = QStandardPaths::findExecutable(QStringLiteral("flite"));
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (flite.isEmpty() || sox.isEmpty()) GTEST_SKIP() << "flite and sox are needed to make the speech";

    const QString folder = TestSupport::freshFolder(QStringLiteral("sphinx"));
    const QString raw = folder + QStringLiteral("/raw.wav");
    const QString wav = folder + QStringLiteral("/sentence.wav");
    ASSERT_EQ(QProcess::execute(flite, {QStringLiteral("-t"), words.join(QLatin1Char(' ')), QStringLiteral("-o"), raw}), 0);
    ASSERT_EQ(QProcess::execute(sox, {QStringLiteral("-R"), raw, QStringLiteral("-r"), QStringLiteral("16000"), wav}), 0);
    const auto audio = WavFile::read(wav);
    ASSERT_TRUE(audio);
    ASSERT_EQ(audio->format.channels, 1);

    std::mutex lock;
    QStringList partials;
    std::optional<QString> final;
    auto request = recognizer->makeRequest();
    auto task = recognizer->recognitionTask(request, [&](std::optional<SpeechRecognizer::Result> result,
                                                         std::optional<QString> error) {
        std::lock_guard guard(lock);
        if (result && result->isFinal) final = result->text;
        else if (result) partials << result->text;
        else final = QStringLiteral("error: ") + error.value_or(QString());
    });
    const std::vector<float> silence(8000, 0.0f);
    request->append(silence, 16000.0);
    for (std::size_t at = 0; at < audio->samples.size(); at += 1024) {
        const std::size_t count = std::min<std::size_t>(1024, audio->samples.size() - at);
        request->append(std::span(audio->samples).subspan(at, count), audio->format.sampleRate);
    }
    request->append(silence, 16000.0);
    request->endAudio();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        std::lock_guard guard(lock);
        return final.has_value();
    }, 60000));
    std::lock_guard guard(lock);
    EXPECT_FALSE(partials.isEmpty());
    const QStringList heard = final->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Words heard in the script's order: the longest common subsequence.
    std::vector<std::vector<int>> common(heard.size() + 1, std::vector<int>(words.size() + 1, 0));
    for (qsizetype i = 1; i <= heard.size(); ++i)
        for (qsizetype j = 1; j <= words.size(); ++j)
            common[i][j] = heard[i - 1] == words[j - 1] ? common[i - 1][j - 1] + 1
                                                         : std::max(common[i - 1][j], common[i][j - 1]);
    EXPECT_GE(common[heard.size()][words.size()], words.size() - 2) << final->toStdString();
}
