#include "Platform/Whisper/WhisperMel.h"
#include "Platform/Whisper/WhisperThreadPool.h"
#include "TestSupport.h"
#include "WhisperTestModel.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(WhisperMel, aToneAgreesWithTheNumPyReference) {
    // 1.3 s of 440 Hz and 3 kHz with a fade-in: the mirrored start, the loudness clamp and the
    // silence after the audio all show in the frames.
    std::vector<float> tone(20800);
    for (size_t i = 0; i < tone.size(); ++i) {
        const double t = double(i) / WhisperMel::kSampleRate;
        tone[i] = float(std::min(1.0, t * 4) * (0.5 * std::sin(2 * M_PI * 440 * t) + 0.1 * std::sin(2 * M_PI * 3000 * t)));
    }
    const QString folder = TestSupport::freshFolder(QStringLiteral("whisper-mel"));
    writeFloats(folder + QStringLiteral("/tone.f32"), tone);
    for (const int bins : {80, 128}) {
        const int frames = 200;
        const QString out = folder + QStringLiteral("/mel%1.f32").arg(bins);
        bool missing = false;
        const QString failure =
            runWhisperReference({QStringLiteral("mel"), folder + QStringLiteral("/tone.f32"), QString::number(bins),
                                 QString::number(frames), out},
                                &missing);
        if (missing) GTEST_SKIP() << "python3 with NumPy is not installed (python3-numpy)";
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        const std::vector<float> expected = readFloats(out);
        const WhisperMel mel(bins);
        // On the calling thread, and in blocks of frames over a pool: the loudest frame lies in
        // a later block than the first.
        WhisperThreadPool pool(3);
        for (WhisperThreadPool* sharing : {static_cast<WhisperThreadPool*>(nullptr), &pool}) {
            const std::vector<float> actual = mel.compute(tone.data(), tone.size(), frames, sharing);
            ASSERT_EQ(actual.size(), expected.size());
            float worst = 0;
            for (size_t i = 0; i < actual.size(); ++i) worst = std::max(worst, std::abs(actual[i] - expected[i]));
            EXPECT_LT(worst, 1e-4f) << bins << " bins" << (sharing ? " over a pool" : "");
            // The silence after the tone is clamped to 8 below the loudest value, which scales to 2.
            const float top = *std::max_element(actual.begin(), actual.end());
            const float bottom = *std::min_element(actual.begin(), actual.end());
            EXPECT_NEAR(top - bottom, 2.0f, 1e-5f) << "log10 clamped to 8 below the loudest, divided by 4";
        }
    }
}

TEST(WhisperMel, silenceGivesTheFloorEverywhere) {
    const WhisperMel mel(80);
    const std::vector<float> zeros(1600, 0.0f);
    const std::vector<float> result = mel.compute(zeros.data(), zeros.size(), 12);
    ASSERT_EQ(result.size(), 80u * 12u);
    for (const float v : result) EXPECT_FLOAT_EQ(v, (-10.0f + 4.0f) / 4.0f);
}
