// The real program on an X desktop (Xvfb and openbox) listening to a PulseAudio server of the
// test's own, which is killed while the prompter follows the voice and then started again.
// Skipped with the reason when a tool is missing.
#include "DesktopSession.h"
#include "PrivateSoundServer.h"

#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

constexpr QSize kMainWindow(1100, 700);
constexpr QSize kFloatingCard(560, 190);

// The toast: the one managed window that is neither the library window nor the card.
std::optional<QRect> toastFrame(DesktopSession& session) {
    for (const xcb_window_t window : session.managedWindows()) {
        const QRect frame = session.frame(window);
        if (frame.size() != kMainWindow && frame.size() != kFloatingCard) return frame;
    }
    return std::nullopt;
}

}  // namespace

TEST(DesktopMicrophone, theSoundServerKilledMidReadingIsToldAndListeningResumesWhenItIsBackWithoutARelaunch) {
    DesktopSession session;
    if (!session.ready()) GTEST_SKIP() << session.skipReason.toStdString();
    QString why;
    // The program reaches it through PULSE_SERVER, which it inherits.
    const auto server = PrivateSoundServer::start(TestSupport::freshFolder(QStringLiteral("desktop-sound")), &why);
    if (!server) GTEST_SKIP() << why.toStdString();

    // Voice following without word tracking and without the silence hint: the only toasts are
    // the microphone's.
    session.prepareHome(QStringLiteral("settings.language=en\nonboarding.done=true\nprompter.mode=floating\n"
                                       "voice.scrollMode=true\nvoice.trackWords=false\nvoice.silenceHintSeconds=0\n"));
    ASSERT_TRUE(session.startProgram());
    ASSERT_TRUE(waitUntil([&] { return session.windowOfSize(kMainWindow).has_value(); }, 20000)) << "no library window";
    // Nothing else records from this server.
    const auto listening = [&] { return !server->recordingApplications().isEmpty(); };
    // The start/stop hotkey opens the prompter; it listens once the card has opened.
    session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+Return")});
    ASSERT_TRUE(waitUntil([&] { return session.windowOfSize(kFloatingCard).has_value(); }, 10000)) << "the prompter did not open";
    ASSERT_TRUE(waitUntil(listening, 10000)) << "the prompter never listened";
    EXPECT_FALSE(toastFrame(session)) << "a toast before anything happened";

    // The server dies mid-reading: the presenter is told at once.
    server->kill();
    std::optional<QRect> lost;
    EXPECT_TRUE(waitUntil([&] { return (lost = toastFrame(session)).has_value(); }, 5000)) << "nothing told the loss";

    // It comes back: the program records again by itself and says so in another toast.
    ASSERT_TRUE(server->start());
    EXPECT_TRUE(waitUntil(listening, 15000)) << "no recording stream after the server came back";
    std::optional<QRect> back;
    EXPECT_TRUE(waitUntil([&] { return (back = toastFrame(session)) && (!lost || back->width() != lost->width()); }, 5000))
        << "the return was not told";
    EXPECT_EQ(session.program().state(), QProcess::Running);
}
