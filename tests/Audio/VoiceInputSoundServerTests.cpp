// Voice input on the real Linux audio backend, against a PulseAudio server of the test's own
// that is killed while it listens and started again: capture must come back by itself.
#include "Audio/VoiceInput.h"
#include "Platform/Localization.h"

#include "FakeClock.h"
#include "PrivateSoundServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using TestSupport::waitUntil;
using Status = VoiceInput::Status;

TEST(VoiceInputOnTheSoundServer, listensAgainByItselfAfterTheServerWasKilledAndStartedAgain) {
    QString why;
    const auto server = PrivateSoundServer::start(TestSupport::freshFolder(QStringLiteral("sound-server")), &why);
    if (!server) GTEST_SKIP() << why.toStdString();
    const QString speech = server->speech(QStringLiteral("We begin with the plan for the coming year, and then the budget."));
    if (speech.isEmpty()) GTEST_SKIP() << "flite is not installed (tools/deps/test-tools.txt)";
    Localization::setLanguage(QStringLiteral("en"));

    // The clock runs only the restart waits; the server's own events come in real time.
    const auto clock = std::make_shared<FakeClock>();
    VoiceInput voice(makeSystemAudioBackend(), clock);
    voice.start(QStringLiteral("prompter"));
    ASSERT_EQ(voice.status(), Status::listening());
    ASSERT_EQ(voice.activeDevice()->name, QStringLiteral("Microphone"));
    server->play(speech);
    ASSERT_TRUE(waitUntil([&] { return voice.currentFrame().isSpeaking; }, 10000)) << "the speech was never heard";
    EXPECT_EQ(server->recordingApplications(), QStringList{QStringLiteral("Cadenzo")});
    clock->advance(2.0);

    // Killed mid-sentence: silence at once, and a failure that says why.
    server->kill();
    ASSERT_TRUE(waitUntil([&] { return voice.status().kind == Status::Kind::failed; }, 5000)) << "still listening to a dead server";
    EXPECT_EQ(voice.status(), Status::failed(QStringLiteral("No microphone input is available.")));
    EXPECT_EQ(voice.currentFrame(), VoiceFrame::idle());
    EXPECT_TRUE(voice.devices().empty());
    clock->advance(2.0);

    // Back on the same socket: the inputs return, and capture follows within the restart wait.
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(waitUntil([&] { return !voice.devices().empty(); }, 15000)) << "the inputs never came back";
    clock->advance(0.31);
    EXPECT_EQ(voice.status(), Status::listening());
    EXPECT_EQ(server->recordingApplications(), QStringList{QStringLiteral("Cadenzo")});
    server->play(speech);
    EXPECT_TRUE(waitUntil([&] { return voice.currentFrame().isSpeaking; }, 10000)) << "nothing heard after the server came back";
    voice.stopEngine();
    Localization::setLanguage(QStringLiteral("he"));
}
