/*
 * Tests the value types and plumbing around speech recognition: choosing a language from a
 * script's letters, ordering the engines for it, describing errors, passing transcript updates
 * through a bounded stream and bringing audio blocks to one sample rate. The table tests stream
 * their input into the failure message, so a failing row names itself. In the stream tests one
 * make() call gives both ends: the continuation yields and finishes, while a coroutine drains the
 * stream. The resampler tests feed several blocks to one object, because its converter and input
 * rate persist between calls.
 */
#include "DrainTranscript.h"
#include "Printing.h"
#include "ScriptFixtures.h"

#include "VoiceFollowing/MonoResampler.h"
#include "VoiceFollowing/SpeechEngine.h"
#include "VoiceFollowing/SpeechEngineError.h"
#include "VoiceFollowing/SpeechLanguage.h"
#include "VoiceFollowing/TrackingEngineChoice.h"
#include "VoiceFollowing/TranscriptStream.h"

#include "Platform/Localization.h"
#include "TestSupport.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

// The share is the ASCII letters divided by the ASCII and Hebrew letters together; digits,
// punctuation and accented letters enter neither count. A share of 0.7 is already English, while 6
// of 9 (0.667) is Hebrew. Text with no countable letters has no share and falls to Hebrew.
TEST(SpeechLanguage, latinShareDecides) {
    struct Case { const char* text; SpeechLanguage expected; };
    const Case cases[] = {
        {"This is a plain English sentence", SpeechLanguage::english},
        {"היום נדבר על ChatGPT ועל מה שהוא יודע לעשות", SpeechLanguage::hebrew},
        {"abcdefg אבג", SpeechLanguage::english},  // 7 of 10: exactly 0.7
        {"abcdef אבג", SpeechLanguage::hebrew},    // 6 of 9
        {"", SpeechLanguage::hebrew},
        {"123, 456!", SpeechLanguage::hebrew},
        {"é è ê", SpeechLanguage::hebrew},          // accented letters are not ASCII letters
        {"e\u0301 e\u0300 e\u0302", SpeechLanguage::hebrew},  // nor are they with combining marks
        {"e\u0301e\u0301e\u0301a אב", SpeechLanguage::hebrew},  // 1 of 3
        {"abcdefg ךםן", SpeechLanguage::english},   // final forms count as Hebrew letters
        {"abcdefg אָבּג", SpeechLanguage::english},  // points count for nothing
        {"abcdef אבגד", SpeechLanguage::hebrew},
    };
    for (const auto& c : cases) EXPECT_EQ(SpeechLanguage::detect(u8(c.text)), c.expected) << c.text;
}

TEST(SpeechLanguage, scriptsAndRawValues) {
    EXPECT_EQ(SpeechLanguage::detect(QList<FormattedLine>{}), SpeechLanguage::hebrew);
    EXPECT_EQ(SpeechLanguage::detect(linesOf({u8("Welcome everyone"), u8("to the talk")})), SpeechLanguage::english);
    // The end line carries no text and is skipped.
    QList<FormattedLine> lines = linesOf({u8("שלום לכולם")});
    // The text is chosen to tip the result if it were counted: its 26 Latin letters against the 9
    // Hebrew ones of the first line make 0.74, which would be English.
    lines.back().units = {TextUnit(u8("English words everywhere here"), TextDirection::ltr)};
    EXPECT_EQ(SpeechLanguage::detect(lines), SpeechLanguage::hebrew);

    EXPECT_EQ(SpeechLanguage::fromRawValue(u"en"), SpeechLanguage(SpeechLanguage::english));
    EXPECT_EQ(SpeechLanguage::fromRawValue(u"he"), SpeechLanguage(SpeechLanguage::hebrew));
    // Raw values match exactly, so a different case or a trailing space gives no language instead
    // of a near match.
    for (const char16_t* raw : {u"EN", u"", u"fr", u"he "}) EXPECT_EQ(SpeechLanguage::fromRawValue(raw), std::nullopt);
    EXPECT_EQ(SpeechLanguage(SpeechLanguage::english).rawValue(), u"en");
}

TEST(TrackingEngineChoice, rawValuesAndOrders) {
    using C = TrackingEngineChoice;
    const char16_t* raws[] = {u"ivrit-turbo", u"large-v3-turbo", u"small", u"apple", u"dictation"};
    // The index ties each raw value to its place in allCases(), so reordering the cases fails here
    // as well as renaming one.
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(C::allCases()[k].rawValue(), QStringView(raws[k]));
        EXPECT_EQ(C::fromRawValue(raws[k]), C::allCases()[k]);
    }
    for (const char16_t* raw : {u"", u"Apple", u"whisper", u"small "}) EXPECT_EQ(C::fromRawValue(raw), std::nullopt);

    struct Case { SpeechLanguage language; std::optional<C> preferred; QList<C> expected; };
    const Case cases[] = {
        {SpeechLanguage::hebrew, std::nullopt, {C::whisperHebrew, C::whisperTurbo, C::apple, C::dictation, C::whisperSmall}},
        {SpeechLanguage::english, std::nullopt, {C::apple, C::dictation, C::whisperHebrew, C::whisperTurbo, C::whisperSmall}},
        {SpeechLanguage::english, C::whisperSmall, {C::whisperSmall, C::apple, C::dictation, C::whisperHebrew, C::whisperTurbo}},
        {SpeechLanguage::english, C::apple, {C::apple, C::dictation, C::whisperHebrew, C::whisperTurbo, C::whisperSmall}},
        {SpeechLanguage::hebrew, C::dictation, {C::dictation, C::whisperHebrew, C::whisperTurbo, C::apple, C::whisperSmall}},
    };
    // A preferred engine moves to the front and the others keep the order of the language. English
    // with whisperSmall lifts it from last place to first; English with apple changes nothing, as
    // apple already leads.
    for (const auto& c : cases) EXPECT_EQ(C::order(c.language, c.preferred), c.expected);
}

TEST(SpeechEngineError, describedByLocalisedKeys) {
    Localization::setLanguage(QStringLiteral("en"));
    EXPECT_EQ(SpeechEngineError::unavailable(QStringLiteral("he-IL")).description(),
              QStringLiteral("Speech recognition is not available for he-IL."));
    EXPECT_EQ(SpeechEngineError::notAuthorized().localizationKey(), QStringLiteral("speech.error.notAuthorized"));
    EXPECT_EQ(SpeechEngineError::wouldUseServer().localizationKey(), QStringLiteral("speech.error.server"));
    Localization::setLanguage(QStringLiteral("he"));
    // The argument is placed into the sentence as it stands, whether it is a locale code or, as
    // here, another word.
    EXPECT_EQ(SpeechEngineError::unavailable(QStringLiteral("format")).description(), u8("זיהוי דיבור אינו זמין עבור format."));
    for (const auto& error : {SpeechEngineError::notAuthorized(), SpeechEngineError::wouldUseServer()})
        EXPECT_NE(error.description(), error.localizationKey());  // both tables hold every key
    Localization::setLanguage(QStringLiteral("en"));
    for (const auto& error : {SpeechEngineError::notAuthorized(), SpeechEngineError::wouldUseServer()})
        EXPECT_NE(error.description(), error.localizationKey());
    // The language is set by a static call and outlives this test, so the test ends on Hebrew
    // whichever language it checked last.
    Localization::setLanguage(QStringLiteral("he"));
}

namespace {

// Each k gives a different text and time, so comparing whole updates shows exactly which ones came
// through and in what order.
TranscriptUpdate update(int k) { return TranscriptUpdate{QString::number(k), false, k * 0.1}; }

}  // namespace

TEST(TranscriptStream, keepsTheNewest16AndEndsAfterFinish) {
    auto [stream, continuation] = TranscriptStream::make();
    // Nobody reads yet, so the buffer overflows by four: updates 0 to 3 are pushed out and 4 to 19
    // remain.
    for (int k = 0; k < 20; ++k) continuation.yield(update(k));
    continuation.finish();
    continuation.yield(update(99));  // after the end: dropped
    // Finishing does not discard what is buffered: the drain first receives the waiting updates
    // and then sees the end, which is what lets this call return.
    const QList<TranscriptUpdate> received = QCoro::waitFor(drain(stream));
    ASSERT_EQ(received.size(), 16);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(received[k], update(k + 4));
}

TEST(TranscriptStream, aWaitingConsumerIsWokenFromAnotherThread) {
    auto [stream, continuation] = TranscriptStream::make();
    QList<TranscriptUpdate> received;
    bool done = false;
    // The captures live in the closure object, not in the coroutine frame, so the lambda needs a
    // name that stays in scope until the coroutine has ended.
    auto consumer = [&]() -> QCoro::Task<void> {
        received = co_await drain(stream);
        done = true;
    };
    auto task = consumer();  // suspends: nothing buffered yet
    EXPECT_FALSE(done);
    // The continuation is captured by value, so the producer thread works on its own copy of the
    // handle.
    std::thread producer([continuation] {
        for (int k = 0; k < 3; ++k) continuation.yield(update(k));
        continuation.finish();
    });
    producer.join();
    // The producer has already ended at this point. What is awaited is the consumer, which sets
    // done only after the drain has seen the end of the stream.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done; }, 1000));
    EXPECT_EQ(received, (QList<TranscriptUpdate>{update(0), update(1), update(2)}));
}

TEST(MonoResampler, equalRatesPassThroughUnchanged) {
    MonoResampler resampler(16000);
    const QList<float> samples{0.1f, -0.2f, 0.3f};
    const QList<float> out = resampler.convert(samples, 16000);
    EXPECT_EQ(out, samples);
    // constData() never detaches a list, so equal pointers show that both lists share one buffer.
    EXPECT_EQ(out.constData(), samples.constData());  // shared, not copied
    EXPECT_FALSE(resampler.hasConverter());
}

TEST(MonoResampler, fortyEightToSixteenKilohertzGivesAThird) {
    // 1024 / 3 gives 341 whole samples; the capacity is 64 above that, leaving headroom for a
    // block that yields more than its share.
    EXPECT_EQ(MonoResampler::outputCapacity(1024, 48000, 16000), 405);
    MonoResampler resampler(16000);
    QList<float> block(1024);
    qint64 in = 0, out = 0;
    // The phase runs on across blocks, so the converter sees one continuous 440 Hz sine.
    // Restarting it for each block would put a jump at every boundary.
    double phase = 0;
    for (int call = 0; call < 200; ++call) {
        for (float& s : block) {
            s = float(0.5 * std::sin(phase));
            phase += 2 * std::numbers::pi * 440.0 / 48000.0;
        }
        const qsizetype produced = resampler.convert(block, 48000).size();
        // 1024 is not divisible by 3, so the blocks cannot all give the same count; between 340
        // and 343 samples pass.
        if (call > 0) EXPECT_NEAR(double(produced), 1024.0 / 3.0, 2.0) << "call " << call;
        else EXPECT_GT(produced, 300);  // the first block gives a little less: the filter's delay
        in += block.size();
        out += produced;
    }
    // Over 204800 input samples the tolerance allows about 205 output samples, enough to absorb
    // the short first block but not a steady loss of one or two samples in each call.
    EXPECT_NEAR(double(out) / double(in), 1.0 / 3.0, 0.001);
    EXPECT_EQ(resampler.inputRate(), 48000.0);
}

TEST(MonoResampler, aNewRateReplacesTheConverterAndUnusableRatesGiveNothing) {
    MonoResampler resampler(16000);
    const QList<float> block(4410, 0.25f);
    EXPECT_FALSE(resampler.convert(block, 44100).isEmpty());
    EXPECT_EQ(resampler.inputRate(), 44100.0);
    EXPECT_FALSE(resampler.convert(block, 48000).isEmpty());
    EXPECT_EQ(resampler.inputRate(), 48000.0);
    // Going back to an earlier rate must work like any other change, so 44100 is tried again after
    // 48000.
    EXPECT_FALSE(resampler.convert(block, 44100).isEmpty());
    EXPECT_EQ(resampler.inputRate(), 44100.0);

    // A second resampler is needed because the first already holds a converter, which would hide
    // whether an unusable rate creates one.
    MonoResampler fresh(16000);
    for (double rate : {0.0, -8000.0, std::nan(""), double(INFINITY)}) {
        EXPECT_TRUE(fresh.convert(block, rate).isEmpty()) << rate;
        EXPECT_FALSE(fresh.hasConverter());
    }
    // The refused rates leave the object usable: the next valid rate converts as usual.
    EXPECT_FALSE(fresh.convert(block, 22050).isEmpty());
}
