// Voice input on the real Linux audio backend, against a PulseAudio server of the test's own:
// the server is killed while it listens and started again, and a chosen microphone is
// unplugged and plugged in again; capture must go on by itself. While the room is silent the
// server hands the sound over in long pieces, and a voice brings the short ones back.
#include "Audio/VoiceInput.h"
#include "Platform/Localization.h"

#include "BlockArrivals.h"
#include "FakeClock.h"
#include "PrivateSoundServer.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSettings>

#include <algorithm>

#include <gtest/gtest.h>

using TestSupport::waitUntil;
using Status = VoiceInput::Status;

namespace {

class VoiceInputOnTheSoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        server = PrivateSoundServer::start(TestSupport::freshFolder(QStringLiteral("sound-server")), &why);
        if (!server) GTEST_SKIP() << why.toStdString();
        speech = server->speech(QStringLiteral("We begin with the plan for the coming year, and then the budget."));
        if (speech.isEmpty()) GTEST_SKIP() << "flite is not installed (tools/deps/test-tools.txt)";
        TestSupport::clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
        voice = std::make_unique<VoiceInput>(makeSystemAudioBackend(), clock);
    }
    void TearDown() override {
        voice.reset();
        TestSupport::clearSettings();
        Localization::setLanguage(QStringLiteral("he"));
    }

    // Plays the speech and waits until the voice input hears it. The server's events come in
    // real time, late on a loaded machine: a change that reaches the voice input after the
    // test's last step of the clock may still wait on it (a restart after a moved input), so
    // while the test waits, the clock keeps pace with real time as the program's own does.
    ::testing::AssertionResult hears() {
        server->play(speech);
        QElapsedTimer waited;
        waited.start();
        qint64 stepped = 0;
        const bool heard = waitUntil([&] {
            const qint64 elapsed = waited.elapsed();
            clock->advance(double(elapsed - stepped) / 1000.0);
            stepped = elapsed;
            return voice->currentFrame().isSpeaking;
        }, 30000);
        if (heard) return ::testing::AssertionSuccess();
        const VoiceFrame frame = voice->currentFrame();
        return ::testing::AssertionFailure()
               << "status " << int(voice->status().kind) << " " << voice->status().message.toStdString() << ", device "
               << (voice->activeDevice() ? voice->activeDevice()->name.toStdString() : std::string("none")) << ", recording "
               << server->recordingApplications().join(u',').toStdString() << ", last frame " << frame.db << " dB over a floor of "
               << frame.floorDB << " dB";
    }

    std::unique_ptr<PrivateSoundServer> server;
    QString speech;
    // The clock runs only the restart waits; the server's own events come in real time.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unique_ptr<VoiceInput> voice;
};

}  // namespace

TEST_F(VoiceInputOnTheSoundServer, listensAgainByItselfAfterTheServerWasKilledAndStartedAgain) {
    voice->start(QStringLiteral("prompter"));
    ASSERT_EQ(voice->status(), Status::listening());
    ASSERT_EQ(voice->activeDevice()->name, QStringLiteral("Microphone"));
    ASSERT_TRUE(hears()) << "the speech was never heard";
    EXPECT_EQ(server->recordingApplications(), QStringList{QStringLiteral("Cadenzo")});
    clock->advance(2.0);

    // Killed mid-sentence: silence at once, and a failure that gives the system's reason.
    server->kill();
    ASSERT_TRUE(waitUntil([&] { return voice->status().kind == Status::Kind::failed; }, 5000)) << "still listening to a dead server";
    EXPECT_EQ(voice->status(), Status::failed(QStringLiteral("The sound server is not running.")));
    EXPECT_EQ(voice->currentFrame(), VoiceFrame::idle());
    EXPECT_TRUE(voice->devices().empty());
    clock->advance(2.0);

    // Back on the same socket: the inputs return, and capture follows within the restart wait.
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(waitUntil([&] { return !voice->devices().empty(); }, 15000)) << "the inputs never came back";
    clock->advance(0.31);
    EXPECT_EQ(voice->status(), Status::listening());
    EXPECT_EQ(server->recordingApplications(), QStringList{QStringLiteral("Cadenzo")});
    EXPECT_TRUE(hears()) << "nothing heard after the server came back";
}

TEST_F(VoiceInputOnTheSoundServer, aChosenMicrophoneUnpluggedFallsBackToTheDefaultAndIsTakenAgainAtTheNextStart) {
    const auto plugIn = [&] {
        return server->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"), QStringLiteral("source_name=usb"),
                              QStringLiteral("description=USB")}).trimmed();
    };
    const QString module = plugIn();
    ASSERT_FALSE(module.isEmpty());
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(voice->devices().begin(), voice->devices().end(), [](const auto& d) { return d.uid == QLatin1String("usb"); });
    }, 5000)) << "the new microphone was not listed";
    QSettings().setValue(QStringLiteral("voice.deviceUID"), QStringLiteral("usb"));
    std::vector<std::pair<QString, QString>> fallbacks;
    voice->setOnDeviceFallback([&](const QString& from, const QString& to) { fallbacks.emplace_back(from, to); });
    voice->start(QStringLiteral("prompter"));
    ASSERT_EQ(voice->activeDevice()->name, QStringLiteral("USB"));
    clock->advance(2.0);

    server->pactl({QStringLiteral("unload-module"), module});
    ASSERT_TRUE(waitUntil([&] { return !fallbacks.empty(); }, 5000)) << "no fallback";
    EXPECT_EQ(fallbacks, (std::vector<std::pair<QString, QString>>{{QStringLiteral("USB"), QStringLiteral("Microphone")}}));
    EXPECT_EQ(voice->status(), Status::listening());
    EXPECT_EQ(voice->activeDevice()->name, QStringLiteral("Microphone"));
    clock->advance(1.0);
    EXPECT_EQ(server->recordingApplications(), QStringList{QStringLiteral("Cadenzo")}) << "one stream, on the default";
    EXPECT_TRUE(hears()) << "the default input is not heard";

    // Plugged in again: listed, but capture stays where it is until the next start.
    clock->advance(2.0);
    ASSERT_FALSE(plugIn().isEmpty());
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(voice->devices().begin(), voice->devices().end(), [](const auto& d) { return d.uid == QLatin1String("usb"); });
    }, 5000)) << "the microphone plugged in again was not listed";
    EXPECT_EQ(voice->activeDevice()->name, QStringLiteral("Microphone"));
    EXPECT_EQ(fallbacks.size(), 1u);
    if (voice->removeOwner(QStringLiteral("prompter"))) voice->stopEngine();
    voice->start(QStringLiteral("prompter"));
    ASSERT_EQ(voice->status(), Status::listening());
    EXPECT_EQ(voice->activeDevice()->uid, QStringLiteral("usb"));
    // The server's view: one stream of a client (the remapped microphone has one of the
    // server's own), and it records from the chosen input.
    const auto recordedSources = [&] {
        const auto rows = [&](const char* what) {
            QList<QStringList> table;
            for (const QString& line : server->pactl({QStringLiteral("list"), QStringLiteral("short"), QLatin1String(what)})
                                           .split(u'\n', Qt::SkipEmptyParts))
                table.append(line.split(u'\t'));
            return table;
        };
        QMap<QString, QString> sourceNames;   // by index
        for (const QStringList& source : rows("sources")) sourceNames.insert(source.value(0), source.value(1));
        QStringList recorded;
        for (const QStringList& stream : rows("source-outputs"))
            if (stream.value(2) != QLatin1String("-")) recorded.append(sourceNames.value(stream.value(1)));
        return recorded;
    };
    EXPECT_TRUE(waitUntil([&] { return recordedSources() == QStringList{QStringLiteral("usb")}; }, 5000))
        << recordedSources().join(u',').toStdString();
    EXPECT_EQ(server->recordingApplications(), QStringList{QStringLiteral("Cadenzo")});
}

void pause(int ms) { waitUntil([] { return false; }, ms); }

TEST_F(VoiceInputOnTheSoundServer, aSilentRoomIsHandedOverInLongPiecesAndAVoiceBringsShortOnesBack) {
    BlockArrivals arrivals;
    voice->shared().setSink(std::make_shared<VoiceAudioSink>(VoiceAudioSink{[&](std::vector<float>, double) { arrivals.note(); }}));
    voice->start(QStringLiteral("prompter"));
    ASSERT_EQ(voice->status(), Status::listening());

    // A silent room: eight blocks (171 ms at 48 kHz) a piece once the first was heard (a server
    // just started takes a moment before its sink plays).
    ASSERT_TRUE(waitUntil([&] { return arrivals.count() >= 12; }, 10000)) << "no sound arrived";
    const auto silentFrom = BlockArrivals::Clock::now();
    pause(1500);
    EXPECT_GE(arrivals.medianPieceSince(silentFrom), 6) << "the silent room wakes the program as often as speech";

    // A voice: two blocks (43 ms) a piece while it speaks, measured for up to 1.2 s of a long
    // reading, as long as the voice is heard (a loaded machine may hear it late).
    server->play(server->speech(QStringLiteral("We begin with the plan for the coming year. Then we turn to the budget, "
                                               "line by line, and to the people who will carry it out."),
                                QStringLiteral("reading")));
    ASSERT_TRUE(waitUntil([&] { return voice->currentFrame().isSpeaking; }, 10000)) << "the speech was never heard";
    const auto speakingFrom = BlockArrivals::Clock::now();
    auto speakingUntil = speakingFrom;
    while (voice->currentFrame().isSpeaking && speakingUntil - speakingFrom < std::chrono::milliseconds(1200)) {
        pause(50);
        speakingUntil = BlockArrivals::Clock::now();
    }
    ASSERT_GE(speakingUntil - speakingFrom, std::chrono::milliseconds(600)) << "the speech ended too soon to measure";
    const int speaking = arrivals.medianPieceSince(speakingFrom, speakingUntil);
    EXPECT_GE(speaking, 1);
    EXPECT_LE(speaking, 3) << "speech still arrives in long pieces";
}
