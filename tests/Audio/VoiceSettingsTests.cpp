/*
 * Checks how VoiceSettings::load() turns stored values into typed settings. Each test writes raw
 * values under their keys, loads a new copy and compares the fields, with the store emptied before
 * and after. Missing keys give defaults, while present but odd values go through a conversion.
 */
#include "Audio/VoiceSettings.h"

#include "TestSupport.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

class VoiceSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::clearSettings(); }
    void TearDown() override { TestSupport::clearSettings(); }
    // Writes through a store of its own and syncs it, so the value is in place before the next
    // load().
    static void set(const char* key, const QVariant& value) {
        QSettings store;
        store.setValue(QString::fromLatin1(key), value);
        store.sync();
    }
};

}  // namespace

TEST_F(VoiceSettingsTest, defaultsApplyWhenNothingWasWritten) {
    const VoiceSettings s = VoiceSettings::load();
    EXPECT_EQ(s.deviceUID, std::nullopt);
    EXPECT_EQ(s.margin, 9.0);
    EXPECT_EQ(s.calibratedFloorDB, std::nullopt);
    EXPECT_EQ(s.calibratedSpeechDB, std::nullopt);
    EXPECT_TRUE(s.followVoice);
    EXPECT_TRUE(s.adaptiveSpeed);
    EXPECT_EQ(s.silenceHintSeconds, 6);
    EXPECT_TRUE(s.trackWords);
    EXPECT_EQ(s.trackingEngine, std::nullopt);
}

TEST_F(VoiceSettingsTest, storedValuesGoThroughTheStoreConversions) {
    set("voice.deviceUID", QStringLiteral("alsa_input.usb-mic"));
    set("voice.margin", 0.0);
    set("voice.calibratedFloorDB", -52.5);
    set("voice.calibratedSpeechDB", QStringLiteral("loud"));
    set("voice.scrollMode", false);
    set("voice.adaptiveSpeed", QStringLiteral("nonsense"));
    set("voice.silenceHintSeconds", 0);
    set("voice.trackWords", QStringLiteral("true"));
    set("voice.trackingEngine", QStringLiteral("large-v3-turbo"));
    const VoiceSettings s = VoiceSettings::load();
    EXPECT_EQ(s.deviceUID, QStringLiteral("alsa_input.usb-mic"));
    EXPECT_EQ(s.margin, 0.0);                          // stored 0 is not the default
    EXPECT_EQ(s.calibratedFloorDB, -52.5);
    EXPECT_EQ(s.calibratedSpeechDB, std::nullopt);     // not a number
    // Comes from the key voice.scrollMode, whose name differs from the field's.
    EXPECT_FALSE(s.followVoice);
    EXPECT_FALSE(s.adaptiveSpeed);                     // a word that is no truth value reads as false
    EXPECT_EQ(s.silenceHintSeconds, 0);
    EXPECT_TRUE(s.trackWords);
    EXPECT_EQ(s.trackingEngine, TrackingEngineChoice::whisperTurbo);

    set("voice.deviceUID", QString());
    set("voice.margin", QStringLiteral("abc"));
    set("voice.silenceHintSeconds", QStringLiteral("4.7"));
    const VoiceSettings t = VoiceSettings::load();
    EXPECT_EQ(t.deviceUID, std::nullopt);   // an empty choice is the default input
    // Unreadable text gives 0, not the default of 9, which stands in for a missing key. A
    // calibrated level that is no number becomes nullopt instead.
    EXPECT_EQ(t.margin, 0.0);
    // The text is read as a number and cut down to 4, not rounded to 5.
    EXPECT_EQ(t.silenceHintSeconds, 4);

    for (const char* automatic : {"", "Apple", "whisper"}) {
        set("voice.trackingEngine", QString::fromLatin1(automatic));
        // A name that matches no engine gives the same result as a missing key; part of a name,
        // such as "whisper", is not enough.
        EXPECT_EQ(VoiceSettings::load().trackingEngine, std::nullopt) << automatic;
    }
}
