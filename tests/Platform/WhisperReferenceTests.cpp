/*
 * Checks the Whisper stages and the whole pipeline against a NumPy reference run on the same tiny
 * model and the same audio. The fixture writes both to a fresh folder, runs the reference script
 * on them and keeps the tokens it chose. The first test then drives mel, encoder, decoder and
 * greedy search by hand, comparing after each stage, and repeats this for the other forms of the
 * weights. The remaining tests go through the pipeline, and the one for word times calls the
 * script a second time to align the tokens.
 */
#include "Platform/Whisper/WhisperAudioContext.h"
#include "Platform/Whisper/WhisperConfig.h"
#include "Platform/Whisper/WhisperDecoder.h"
#include "Platform/Whisper/WhisperEncoder.h"
#include "Platform/Whisper/WhisperGreedySearch.h"
#include "Platform/Whisper/WhisperMel.h"
#include "Platform/WhisperRuntime.h"
#include "Platform/Whisper/WhisperSafetensors.h"
#include "Platform/Whisper/WhisperThreadPool.h"
#include "Platform/Whisper/WhisperTokenizer.h"
#include "Platform/Whisper/WhisperWeights.h"
#include "TestSupport.h"
#include "WhisperTestModel.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// 0.8 s of a rising tone in noise; fixed seed.
std::vector<float> testAudio() {
    // The standard fixes the numbers of mt19937 but not how normal_distribution uses them, so the
    // samples can differ between standard libraries. The comparison does not suffer, because the
    // reference reads the samples from the file written by the fixture.
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> audio(12800);
    for (size_t i = 0; i < audio.size(); ++i) {
        const double t = double(i) / 16000;
        // The phase grows with 300 t + 400 t², so the pitch at time t is 300 + 800 t: from 300 Hz
        // at the start to 940 Hz at 0.8 s.
        audio[i] = float(0.4 * std::sin(2 * M_PI * (300 + 400 * t) * t)) + noise(random);
    }
    return audio;
}

// Largest absolute difference over the length both lists share. Extra elements in the longer one
// do not count, so a caller to whom the sizes matter has to compare them first.
float worstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Goes to the reference as a comma-separated list and to the decoder as it is; both sides must
// start from the same tokens to be comparable.
const std::vector<int> kPrompt{WhisperTestModel::kStart, WhisperTestModel::kHebrew, WhisperTestModel::kTranscribe,
                               WhisperTestModel::kNoTimestamps};
constexpr int kSampleLength = 8;

// GoogleTest makes a new fixture for each test, so every test writes its own model and runs the
// reference again.
class WhisperReference : public ::testing::Test {
protected:
    // The model and the audio must be on disk before the script runs, as it gets them by path. A
    // skip or a failed ASSERT in here also keeps the test body from running.
    void SetUp() override {
        folder = TestSupport::freshFolder(QStringLiteral("whisper-reference"));
        WhisperTestModel::tiny(5).write(folder);
        audio = testAudio();
        writeFloats(folder + QStringLiteral("/audio.f32"), audio);
        // The script gets this number instead of working it out, so that both sides encode the
        // same stretch of audio and silence.
        positions = WhisperAudioContext::positions(audio.size(), WhisperTestModel::kMaxSourcePositions);
        QStringList prompt;
        for (const int token : kPrompt) prompt << QString::number(token);
        bool missing = false;
        const QString failure = runWhisperReference(
            {QStringLiteral("model"), folder, folder + QStringLiteral("/audio.f32"), QString::number(positions),
             prompt.join(QLatin1Char(',')), QString::number(kSampleLength), QString::number(WhisperTestModel::kEnd),
             folder},
            &missing);
        if (missing) GTEST_SKIP() << "python3 with NumPy is not installed (python3-numpy)";
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        QFile tokens(folder + QStringLiteral("/tokens.json"));
        ASSERT_TRUE(tokens.open(QIODevice::ReadOnly));
        expectedTokens = nlohmann::json::parse(tokens.readAll().toStdString()).get<std::vector<int>>();
    }

    QString folder;
    std::vector<float> audio;
    // Length of the encoder's output; the mel spectrogram has two frames for each position.
    int positions = 0;
    std::vector<int> expectedTokens;
};

}  // namespace

TEST_F(WhisperReference, encoderLogitsAndGreedyTokensAgree) {
    // At 50 positions a second, 0.8 s gives 40 and the second of silence 50 more.
    ASSERT_EQ(positions, 90) << "0.8 s of audio and a second of silence";
    const WhisperConfig config = WhisperConfig::load((folder + QStringLiteral("/config.json")).toStdString());
    const WhisperSafetensors file((folder + QStringLiteral("/model.safetensors")).toStdString());
    const WhisperWeights weights = WhisperWeights::load(file, config);
    WhisperThreadPool pool(3);

    // 180 mel frames for 90 positions.
    const std::vector<float> mel = WhisperMel(config.melBins).compute(audio.data(), audio.size(), 2 * positions);
    EXPECT_LT(worstDifference(mel, readFloats(folder + QStringLiteral("/mel.f32"))), 1e-4f);

    WhisperEncoder encoder(weights, pool);
    const std::vector<float> encoded = encoder.encode(mel, positions);
    const std::vector<float> expectedEncoded = readFloats(folder + QStringLiteral("/encoder.f32"));
    // Sizes first, since worstDifference looks only at the common length.
    ASSERT_EQ(encoded.size(), expectedEncoded.size());
    EXPECT_LT(worstDifference(encoded, expectedEncoded), 1e-4f);

    WhisperDecoder decoder(weights, pool);
    // The decoder needs the encoder's output before the search can ask it for tokens.
    decoder.start(encoded, positions);
    const WhisperGreedySearch search =
        WhisperGreedySearch::run(decoder, kPrompt, 0, kSampleLength, WhisperTestModel::kEnd, WhisperTestModel::kNoSpeech);
    const std::vector<float> expectedLogits = readFloats(folder + QStringLiteral("/logits.f32"));
    ASSERT_EQ(search.firstLogits.size(), expectedLogits.size());
    EXPECT_LT(worstDifference(search.firstLogits, expectedLogits), 1e-4f);
    EXPECT_EQ(search.tokens, expectedTokens);
    // Just the range is checked for this one, not a value from the reference.
    EXPECT_GT(search.noSpeechProb, 0.0);
    EXPECT_LT(search.noSpeechProb, 1.0);

    // The forms the weights can be kept in move the results by their rounding, not the choice
    // of tokens: fp16 copies of the fp32 matrices (a third of the tiny model's tensors), and the
    // decoder's per-token matrices as 8-bit rows.
    // The encoder's matrices arranged in strips for the tile kernels (where the CPU has them)
    // give the same results as the row-major ones.
    struct Form {
        // One way to keep the weights, with the error it may cause. The first option makes the
        // fp16 copies and the second the 8-bit decoder rows; the strips are no load option but a
        // step after loading.
        const char* what;
        WhisperWeights::Options options;
        bool strips;
        float encoderTolerance;
        float logitsTolerance;
    };
    // The logits' tolerance follows their spread, so that it does not depend on their scale: with
    // a spread of 10, the 8-bit decoder may be off by 0.2 and the fp16 copies alone by 0.01.
    const auto [low, high] = std::minmax_element(expectedLogits.begin(), expectedLogits.end());
    const float range = *high - *low;
    // The 8-bit decoder leaves the encoder's matrices alone, so its encoder tolerance stays as
    // tight as that of the stored weights.
    const Form forms[] = {
        {"as stored, in strips", {false, false}, true, 1e-4f, 1e-4f},
        {"fp16 copies", {true, false}, false, 4e-3f, 1e-3f * range},
        {"8-bit decoder", {false, true}, false, 1e-4f, 2e-2f * range},
        {"fp16 copies and 8-bit decoder, in strips", {true, true}, true, 4e-3f, 2e-2f * range},
    };
    for (const Form& form : forms) {
        // Loaded anew for each form, because arrangeForBatches changes the weights in place. It
        // runs before the encoder and decoder are built on them.
        WhisperWeights kept = WhisperWeights::load(file, config, form.options);
        if (form.strips) kept.arrangeForBatches();
        WhisperEncoder keptEncoder(kept, pool);
        const std::vector<float> keptEncoded = keptEncoder.encode(mel, positions);
        EXPECT_LT(worstDifference(keptEncoded, expectedEncoded), form.encoderTolerance) << form.what;
        WhisperDecoder keptDecoder(kept, pool);
        // Starts from this form's own encoder output, so the logits carry the rounding of both
        // halves.
        keptDecoder.start(keptEncoded, positions);
        const WhisperGreedySearch keptSearch = WhisperGreedySearch::run(
            keptDecoder, kPrompt, 0, kSampleLength, WhisperTestModel::kEnd, WhisperTestModel::kNoSpeech);
        EXPECT_LT(worstDifference(keptSearch.firstLogits, expectedLogits), form.logitsTolerance) << form.what;
        EXPECT_EQ(keptSearch.tokens, expectedTokens) << form.what;
    }
}

TEST_F(WhisperReference, thePipelineTranscribesToTheReferenceTokens) {
    const std::string path = folder.toStdString();
    const auto pipeline = makeWhisperRuntime()->createPipeline({path, path, {2, false}});
    WhisperDecodingOptions options;
    options.language = "he";
    options.sampleLength = kSampleLength;
    // Without a threshold no window is dropped as silence, so the audio is sure to be decoded.
    options.noSpeechThreshold.reset();
    // Copied after the other options are set, so the two differ in the language alone.
    WhisperDecodingOptions unknownLanguage = options;
    unknownLanguage.language = "xx";

    // One answer per audio, in the order given. An answer without a value is a failure, while an
    // empty list means there was nothing to transcribe, as for the second audio here.
    const auto answer = pipeline->transcribe({audio, {}}, options);
    ASSERT_EQ(answer.size(), 2u);
    ASSERT_TRUE(answer[0].has_value());
    ASSERT_EQ(answer[0]->size(), 1u);
    const WhisperResult& result = answer[0]->front();
    EXPECT_EQ(result.tokens, expectedTokens);
    const WhisperTokenizer tokenizer = WhisperTokenizer::load(path);
    EXPECT_EQ(result.text, tokenizer.decode(expectedTokens));
    // A mean of logarithms of probabilities, which is below zero unless each of them is 1.
    EXPECT_LT(result.avgLogProb, 0.0);
    ASSERT_TRUE(answer[1].has_value()) << "no audio is no result, not a failure";
    EXPECT_TRUE(answer[1]->empty());

    // A bad option is reported in the answer of the audio concerned and not thrown to the caller.
    const auto failed = pipeline->transcribe({audio}, unknownLanguage);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_FALSE(failed[0].has_value()) << "a language the tokenizer does not know";
}

TEST_F(WhisperReference, audioLongerThanTheContextIsTranscribedInWholeSegments) {
    const std::string path = folder.toStdString();
    const auto pipeline = makeWhisperRuntime()->createPipeline({path, path, {2}});
    WhisperDecodingOptions options;
    options.sampleLength = kSampleLength;
    options.noSpeechThreshold.reset();
    // The tiny model's context is 2 s: 4.5 s of audio gives two whole segments and a short one.
    std::vector<float> longAudio;
    // Six copies make 76800 samples, and the resize cuts them to 72000, so no zeros are added.
    // Segments of 32000 samples then give 32000, 32000 and 8000.
    for (int i = 0; i < 6; ++i) longAudio.insert(longAudio.end(), audio.begin(), audio.end());
    longAudio.resize(72000);
    const auto answer = pipeline->transcribe({longAudio}, options);
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_TRUE(answer[0].has_value());
    EXPECT_EQ(answer[0]->size(), 3u);

    // With every window counted as silence there are no results.
    options.noSpeechThreshold = 0.0;
    // An average log probability is at most 0 and so lies below 1.0, while the no-speech
    // probability lies above 0.0. Both conditions for silence hold whatever the model says.
    options.logProbThreshold = 1.0;
    const auto silent = pipeline->transcribe({audio}, options);
    ASSERT_TRUE(silent[0].has_value());
    EXPECT_TRUE(silent[0]->empty());
}

// Word times through the pipeline agree with the reference's alignment of the same tokens: the
// cross-attention of two alignment heads, normalised, filtered, averaged and warped.
TEST_F(WhisperReference, wordTimesAgreeWithTheReferenceAlignment) {
    // Both reduced forms are switched off, so that rounded weights cannot shift the attention from
    // which the times are taken.
    WhisperPipelineConfiguration configuration;
    configuration.modelFolder = folder.toStdString();
    configuration.tokenizerFolder = folder.toStdString();
    configuration.compute.threads = 2;
    configuration.compute.halfPrecision = false;
    configuration.compute.int8Decoder = false;
    const auto pipeline = makeWhisperRuntime()->createPipeline(configuration);
    WhisperDecodingOptions options;
    options.language = "he";
    options.sampleLength = kSampleLength;
    options.noSpeechThreshold.reset();
    // The reference gets the same two pairs as "0:1,1:0" below; the two must be changed together.
    options.alignmentHeads = {{0, 1}, {1, 0}};
    const auto results = pipeline->transcribe({audio}, options);
    ASSERT_TRUE(results[0] && results[0]->size() == 1);
    const WhisperResult& result = results[0]->front();
    // The reference aligns the tokens taken from this result, so first make sure they are the
    // expected ones.
    ASSERT_EQ(result.tokens, expectedTokens);

    QStringList prompt, tokens;
    for (const int token : kPrompt) prompt << QString::number(token);
    for (const int token : result.tokens) tokens << QString::number(token);
    bool missing = false;
    const QString out = folder + QStringLiteral("/align.json");
    // Besides the 90 positions the script is told how many of them hold audio: 12800 samples make
    // 40, and the rest is the added silence. Whether Python is there need not be asked again, as
    // SetUp has already skipped the test without it.
    const QString failure = runWhisperReference(
        {QStringLiteral("align"), folder, folder + QStringLiteral("/audio.f32"), QString::number(positions),
         QString::number(int(audio.size()) / WhisperAudioContext::kSamplesPerPosition), prompt.join(QLatin1Char(',')),
         tokens.join(QLatin1Char(',')), QString::number(WhisperTestModel::kEnd), QStringLiteral("0:1,1:0"),
         QStringLiteral("3"), out},
        &missing);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto expected = nlohmann::json::parse(file.readAll().toStdString());
    ASSERT_FALSE(expected.empty()) << "the tokens make at least one word";
    ASSERT_EQ(result.words.size(), expected.size());
    // Elements 2 and 3 of each entry are the word's start and end in seconds. The tolerance leaves
    // room for floating-point rounding only: a boundary that is one position, 20 ms, off fails.
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(result.words[k].start, expected[k][2].get<double>(), 1e-9) << k;
        EXPECT_NEAR(result.words[k].end, expected[k][3].get<double>(), 1e-9) << k;
    }
    // Without alignment heads no words are timed.
    options.alignmentHeads.clear();
    // front() relies on the silence threshold still being unset, so that there is a result to look
    // at.
    EXPECT_TRUE(pipeline->transcribe({audio}, options)[0]->front().words.empty());
}
