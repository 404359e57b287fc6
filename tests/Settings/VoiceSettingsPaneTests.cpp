// The voice pane over a real voice input on the scripted audio backend and a fake clock.

#include "Settings/SettingsView.h"
#include "Settings/TrackingEngineSection.h"
#include "Settings/VoiceMeter.h"
#include "Settings/VoiceSettingsPane.h"

#include "FakeSpeechModels.h"
#include "SettingsFakes.h"

#include "Audio/VoiceInput.h"
#include "Platform/ScriptedAudioBackend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QtEndian>

#include <cmath>

namespace {

using Mode = VoiceSettingsPane::ScrollMode;
using Step = VoiceSettingsPane::CalibrationStep;

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

// Puts a real voice input on scripted devices and a fake clock. Tests declare it before their
// panes, because the environment hands out plain pointers into it and the panes must go first.
struct VoicePaneFixture {
    SettingsFakes fakes;
    std::shared_ptr<ScriptedAudioBackend> backend = std::make_shared<ScriptedAudioBackend>();
    // Held by pointer because it is made in the constructor's body, once the backend has its
    // devices.
    std::unique_ptr<VoiceInput> voice;
    FakeSpeechModels models;

    VoicePaneFixture() {
        // The last value of a device marks it as virtual, which the picker adds to its name. The
        // final 1u makes the desk microphone the default.
        backend->setDevices({{1, QStringLiteral("desk-mic"), QStringLiteral("Desk Mic"), 1, false},
                             {2, QStringLiteral("speakers.monitor"), QStringLiteral("Monitor of Speakers"), 2, true}},
                            1u);
        voice = std::make_unique<VoiceInput>(backend, fakes.clock);
    }
    // The body of a destructor runs before the members are destroyed, so the capture ends while
    // the backend and the clock still exist, even if a test left an owner listening.
    ~VoicePaneFixture() { voice->stopEngine(); }

    SettingsEnvironment environment() {
        SettingsEnvironment e = fakes.environment();
        e.voice = voice.get();
        e.models = &models;
        // The pane runs on the same clock as the voice input, so one advance moves both.
        e.clock = fakes.clock;
        return e;
    }

    // The newest frame the audio thread would publish, then one reading of the meter.
    void publish(double db, bool speaking = false, double floor = -60) {
        VoiceFrame frame;
        frame.db = db;
        frame.isSpeaking = speaking;
        frame.isVoiced = speaking;
        frame.floorDB = floor;
        voice->shared().publish(frame);
        // One call is 0.04 s of fake time, 25 calls to the second. A calibration's quiet part thus
        // takes 75 calls, or 3 s, and its speaking part 100 calls, or 4 s.
        fakes.clock->advance(0.04);
    }
};

// A mono 16-bit WAV of `seconds` of a tone at `amplitude` (0…1).
void writeTone(const QString& path, double seconds, double amplitude) {
    const int rate = 16000;
    const int frames = int(seconds * rate);
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        // Scaling by 32767 keeps an amplitude of 1 within 16 bits. An amplitude of 0.5 peaks near
        // 16384.
        const auto sample = qint16(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 220 * i / rate)));
        // WAV samples are little-endian whatever the machine's own byte order.
        const qint16 little = qToLittleEndian(sample);
        data.append(reinterpret_cast<const char*>(&little), 2);
    }
    const auto u32 = [](quint32 v) { v = qToLittleEndian(v); return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [](quint16 v) { v = qToLittleEndian(v); return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, plus the samples. One second is 16000 samples, or 32000 bytes,
    // so the field holds 32036.
    QByteArray file = "RIFF" + u32(36 + quint32(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate * 2) +
                      u16(2) + u16(16) + "data" + u32(quint32(data.size())) + data;
    QFile out(path);
    // A failed assertion leaves this function, not the test that called it.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
}

}  // namespace

TEST(VoiceSettingsPane, theScrollModeComesFromTwoKeysAndWritesBoth) {
    struct Case { bool followVoice, trackWords; Mode mode; };
    // Following the voice decides first: with it off the mode is steady, even if word tracking is
    // still stored as on.
    const Case cases[] = {{false, true, Mode::steady}, {false, false, Mode::steady}, {true, true, Mode::words}, {true, false, Mode::voice}};
    for (const Case& c : cases) EXPECT_EQ(VoiceSettingsPane::scrollMode(c.followVoice, c.trackWords), c.mode);

    struct Written { Mode mode; bool followVoice, trackWords; };
    const Written writes[] = {{Mode::words, true, true}, {Mode::voice, true, false}, {Mode::steady, false, false}};
    TestSupport::clearSettings();
    // The order of the writes matters, since a missing key also reads as false. Voice has to turn
    // off the word tracking that words turned on, and steady the voice following that voice left
    // on, so each false shown here replaces a stored true at least once.
    for (const Written& w : writes) {
        VoiceSettingsPane::storeScrollMode(w.mode);
        EXPECT_EQ(QSettings().value(VoiceSettingsPane::kFollowVoiceKey).toBool(), w.followVoice);
        EXPECT_EQ(QSettings().value(VoiceSettingsPane::kTrackWordsKey).toBool(), w.trackWords);
        EXPECT_EQ(VoiceSettingsPane::storedScrollMode(), w.mode);
    }
}

TEST(VoiceSettingsPane, withNothingStoredShowsTheDefaults) {
    VoicePaneFixture f;
    VoiceSettingsPane pane(f.environment());
    EXPECT_TRUE(pane.modeButton(Mode::words)->isChecked());
    EXPECT_TRUE(pane.adaptiveSwitch()->isChecked());
    EXPECT_TRUE(pane.adaptiveSwitch()->isEnabled());
    // The pane has not been shown, so these checks ask whether a part was hidden on purpose.
    EXPECT_FALSE(pane.trackingSection()->isHidden());
    EXPECT_EQ(pane.microphonePicker()->currentText(), text("voice.microphone.default"));
    EXPECT_EQ(pane.marginSlider()->value(), 9);
    EXPECT_EQ(pane.calibrationText()->text(), text("voice.calibration.none"));
    EXPECT_EQ(pane.calibrateButton()->text(), text("voice.calibration.start"));
    EXPECT_TRUE(pane.clearButton()->isHidden());
    EXPECT_EQ(pane.silenceHintPicker()->currentData().toInt(), 6);
    EXPECT_TRUE(pane.deniedRow()->isHidden());
    // No microphone is held before the pane comes on screen, so there is no device to name.
    EXPECT_EQ(pane.listeningOnText()->text(), QStringLiteral("—"));
    // Qt controls emit their change signals when code sets them too. Filling the pane must not
    // store the defaults as if the user had chosen them.
    for (const QString& key : {VoiceSettingsPane::kFollowVoiceKey, VoiceSettingsPane::kMarginKey, VoiceSettingsPane::kSilenceHintKey})
        EXPECT_FALSE(QSettings().contains(key)) << "showing the pane writes nothing";
}

TEST(VoiceSettingsPane, steadyScrollingTurnsWordTrackingOffAndHidesTheEngineSection) {
    VoicePaneFixture f;
    VoiceSettingsPane pane(f.environment());
    pane.modeButton(Mode::steady)->click();
    EXPECT_FALSE(QSettings().value(VoiceSettingsPane::kFollowVoiceKey).toBool());
    EXPECT_FALSE(QSettings().value(VoiceSettingsPane::kTrackWordsKey).toBool());
    EXPECT_FALSE(pane.adaptiveSwitch()->isEnabled());
    EXPECT_TRUE(pane.trackingSection()->isHidden());

    // Coming from steady, voice following returns but word tracking does not. Only the words mode
    // turns that on.
    pane.modeButton(Mode::voice)->click();
    EXPECT_TRUE(QSettings().value(VoiceSettingsPane::kFollowVoiceKey).toBool());
    EXPECT_FALSE(QSettings().value(VoiceSettingsPane::kTrackWordsKey).toBool()) << "word tracking stays off";
    EXPECT_TRUE(pane.adaptiveSwitch()->isEnabled());
    EXPECT_TRUE(pane.trackingSection()->isHidden());

    // The switch was on by default, so one click stores false.
    pane.adaptiveSwitch()->click();
    EXPECT_FALSE(QSettings().value(VoiceSettingsPane::kAdaptiveKey).toBool());
    pane.modeButton(Mode::words)->click();
    EXPECT_FALSE(pane.trackingSection()->isHidden());
}

TEST(VoiceSettingsPane, holdsTheMicrophoneWhileOnScreenAndReopensItOnAChosenDevice) {
    VoicePaneFixture f;
    // Held by pointer so that the test can destroy the pane while the voice input lives on.
    auto pane = std::make_unique<VoiceSettingsPane>(f.environment());
    // Building the pane does not open the microphone. Showing it does.
    EXPECT_EQ(f.voice->status(), VoiceInput::Status::off());
    pane->show();
    EXPECT_EQ(f.voice->status(), VoiceInput::Status::listening());
    EXPECT_TRUE(f.voice->owners().contains(VoiceSettingsPane::kOwner));
    EXPECT_EQ(pane->listeningOnText()->text(), QStringLiteral("Desk Mic"));

    // The monitor input is listed as virtual; choosing it reopens the capture there.
    QComboBox* picker = pane->microphonePicker();
    // Three options: the system default and the two devices.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Desk Mic"));
    EXPECT_EQ(picker->itemText(2), QStringLiteral("Monitor of Speakers (") + text("voice.microphone.virtual") + QLatin1Char(')'));
    // Captures are counted from here, so the checks below see exactly one restart for the new
    // device.
    const int started = f.backend->capturesStarted();
    choose(picker, QStringLiteral("speakers.monitor"));
    EXPECT_EQ(QSettings().value(VoiceSettingsPane::kDeviceKey).toString(), QStringLiteral("speakers.monitor"));
    EXPECT_EQ(f.backend->capturesStarted(), started + 1);
    // The name of the device itself is shown here, without the picker's note that it is virtual.
    EXPECT_EQ(pane->listeningOnText()->text(), QStringLiteral("Monitor of Speakers"));
    choose(picker, QStringLiteral("speakers.monitor"));
    EXPECT_EQ(f.backend->capturesStarted(), started + 1) << "the same choice again restarts nothing";

    // A stored microphone that is not connected matches no option.
    QSettings().setValue(VoiceSettingsPane::kDeviceKey, QStringLiteral("gone"));
    // Removing a device makes the pane fill its picker again. The default and the desk microphone
    // remain, and neither matches the stored "gone".
    f.backend->removeDevice(2);
    // Lets a queued notice of the device change arrive before the picker is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentIndex(), -1);

    // Leaving gives the microphone up, unless the prompter still listens.
    pane->hide();
    // The pane was the only owner, so the capture ends as it lets go.
    EXPECT_EQ(f.voice->status(), VoiceInput::Status::off());
    EXPECT_EQ(pane->listeningOnText()->text(), QStringLiteral("—"));
    pane->show();
    // A second owner joins while the pane is on screen. The task is kept in a variable so that it
    // lives to the end of the test.
    QCoro::Task<> prompter = f.voice->start(QStringLiteral("prompter"));
    // Destroying the pane while it is shown must give up its hold just as hiding does, and leave
    // the other owner's alone.
    pane.reset();
    EXPECT_EQ(f.voice->status(), VoiceInput::Status::listening());
    EXPECT_EQ(f.voice->owners(), QSet<QString>{QStringLiteral("prompter")});
}

TEST(VoiceMeter, placesLevelsFromMinusEightyToZeroDecibels) {
    struct Case { double db, fraction; };
    // The share is (dB + 80) / 80, held between 0 and 1: -20 gives 60 / 80 = 0.75, and 3 stops at
    // 1. A level that is not a number counts as 0, so it cannot reach the drawing.
    const Case cases[] = {{-120, 0}, {-80, 0}, {-40, 0.5}, {-20, 0.75}, {0, 1}, {3, 1}, {std::nan(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(VoiceMeter::fraction(c.db), c.fraction) << c.db;

    // The frame of a capture that is off: nothing on the bar, the floor at a quarter, the
    // threshold the margin further on.
    const VoiceMeter::Geometry idle = VoiceMeter::geometry(VoiceFrame::idle(), 9, 400);
    // On a bar of 400 the floor of -60 dB lies at 20 / 80 x 400 = 100. A margin of 9 puts the
    // threshold at -51 dB, which is 29 / 80 x 400 = 145.
    EXPECT_EQ(idle, (VoiceMeter::Geometry{0, 100, 400 * (-51.0 + 80) / 80}));
    VoiceFrame loud;
    loud.db = -40;
    loud.floorDB = -50;
    // Level -40 gives 40 / 80 x 400 = 200 and floor -50 gives 150. The threshold is -50 + 12 = -38
    // dB, so 42 / 80 x 400 = 210.
    EXPECT_EQ(VoiceMeter::geometry(loud, 12, 400), (VoiceMeter::Geometry{200, 150, 210}));
}

TEST(VoiceMeter, readsTheNewestFrameTwentyTimesASecondWhileOnScreen) {
    VoicePaneFixture f;
    VoiceSettingsPane pane(f.environment());
    VoiceMeter* meter = pane.meter();
    EXPECT_EQ(meter->levelText(), QStringLiteral("-120 dB"));
    EXPECT_EQ(meter->speakingText(), text("voice.meter.quiet"));
    // The pane gets a real width before it is shown, since the checks below measure positions on
    // the bar.
    pane.resize(500, pane.sizeHint().height());
    pane.show();

    VoiceFrame frame;
    frame.db = -40;
    frame.isSpeaking = true;
    frame.floorDB = -56;
    // The frame is put straight into the shared state, as if the audio thread had just measured
    // it.
    f.voice->shared().publish(frame);
    EXPECT_EQ(meter->frame().db, -120) << "read on the next tick, not on publication";
    f.fakes.clock->advance(VoiceMeter::kPollSeconds);
    EXPECT_EQ(meter->frame(), frame);
    EXPECT_EQ(meter->levelText(), QStringLiteral("-40 dB"));
    EXPECT_EQ(meter->speakingText(), text("voice.meter.speaking"));
    EXPECT_EQ(meter->accessibleName(), text("voice.meter.speaking"));
    const double width = meter->barWidth();
    ASSERT_GT(width, 0);
    // -40 dB is halfway between -80 and 0, so the level ends in the middle of the bar, whatever
    // its width.
    EXPECT_DOUBLE_EQ(meter->shownGeometry().level, width / 2);

    // The margin slider moves the threshold at once, without restarting the capture.
    const int started = f.backend->capturesStarted();
    pane.marginSlider()->setValue(16);
    EXPECT_EQ(QSettings().value(VoiceSettingsPane::kMarginKey).toDouble(), 16.0);
    // The threshold is the frame's floor plus the margin: -56 + 16 = -40 dB, again the middle. The
    // clock has not moved, so the meter redraws from the frame it already holds.
    EXPECT_DOUBLE_EQ(meter->shownGeometry().threshold, width * (-56.0 + 16 + 80) / 80);
    EXPECT_EQ(f.backend->capturesStarted(), started);

    pane.hide();
    EXPECT_EQ(f.voice->shared().output(), VoiceFrame::idle()) << "the capture stopped with the pane";
    // A second would be twenty readings. The shared frame is idle by now, so a single reading
    // would have replaced the old one.
    f.fakes.clock->advance(1);
    EXPECT_EQ(meter->frame(), frame) << "off screen the meter reads nothing";
    pane.show();
    // The clock has not moved since the pane came back, so this reading comes from the showing
    // itself.
    EXPECT_EQ(meter->frame(), VoiceFrame::idle()) << "back on screen it reads at once";
}

// The meter on a real capture: a WAV file plays through the scripted backend on its audio
// thread, and the meter's readings rise from silence to the tone's level.
TEST(VoiceMeter, followsAWavFilePlayingThroughTheCapture) {
    VoicePaneFixture f;
    const QString wav = TestSupport::freshFolder(QStringLiteral("meter")) + QStringLiteral("/tone.wav");
    writeTone(wav, 1.0, 0.5);
    QString error;
    ASSERT_TRUE(f.backend->setSourceFile(wav, true, &error)) << error.toStdString();
    // The file is not held to real time, so the test need not wait as long as the tone lasts.
    f.backend->setPace(ScriptedAudioBackend::Pace::asFastAsPossible);
    VoiceSettingsPane pane(f.environment());
    pane.show();
    ASSERT_EQ(f.voice->status(), VoiceInput::Status::listening());
    // A 0.5 sine is about -9 dB.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        // The meter reads on the fake clock while the sound arrives from a real thread. Each try
        // therefore moves the clock by one reading, or the meter would stay on its first frame.
        f.fakes.clock->advance(VoiceMeter::kPollSeconds);
        return pane.meter()->frame().db > -15;
    })) << pane.meter()->frame().db;
    // A sine's mean level is its peak divided by the square root of 2: 0.5 becomes 0.354, or -9
    // dB, well inside the range from -15 to -5.
    EXPECT_LT(pane.meter()->frame().db, -5);
    // -9 dB lies at 71 / 80 = 0.89 of the bar.
    EXPECT_GT(pane.meter()->shownGeometry().level, pane.meter()->barWidth() * 0.8);
}

TEST(VoiceSettingsPane, aCalibrationShowsItsProgressStoresBothLevelsAndHandsThemToTheDetector) {
    VoicePaneFixture f;
    VoiceSettingsPane pane(f.environment());
    pane.show();
    pane.calibrateButton()->click();
    // The quiet part begins with the click, before the clock moves.
    EXPECT_EQ(pane.calibration(), (Step{Step::Phase::quiet, 0}));
    EXPECT_FALSE(pane.calibrateButton()->isEnabled());
    EXPECT_TRUE(pane.clearButton()->isHidden());
    EXPECT_FALSE(pane.calibrationProgress()->isHidden());
    EXPECT_EQ(pane.calibrationPhaseText()->text(), text("voice.calibration.quiet"));

    for (int i = 0; i < 75; ++i) f.publish(-52);
    // 75 readings fill the quiet part, which still shows as full. The next reading opens the
    // speaking part, so 50 more stand at 50 / 100 = 0.5.
    EXPECT_EQ(pane.calibration(), (Step{Step::Phase::quiet, 1}));
    for (int i = 0; i < 50; ++i) f.publish(-20, true);
    EXPECT_EQ(pane.calibration(), (Step{Step::Phase::speak, 0.5}));
    EXPECT_EQ(pane.calibrationPhaseText()->text(), text("voice.calibration.speak"));
    // The bar counts in thousandths, so 0.5 stands at 500.
    EXPECT_EQ(pane.calibrationProgress()->value(), 500);
    for (int i = 0; i < 50; ++i) f.publish(-20, true);

    // The hundredth speaking reading ends the calibration, and its result is stored by then.
    EXPECT_EQ(pane.calibration(), std::nullopt);
    // The quiet readings were all -52 and the spoken ones all -20, so the stored levels come out
    // exact.
    EXPECT_EQ(QSettings().value(VoiceSettingsPane::kFloorKey).toDouble(), -52.0);
    EXPECT_EQ(QSettings().value(VoiceSettingsPane::kSpeechKey).toDouble(), -20.0);
    EXPECT_TRUE(pane.calibrated());
    EXPECT_EQ(pane.calibrationText()->text(), text("voice.calibration.done"));
    EXPECT_EQ(pane.calibrateButton()->text(), text("voice.calibration.again"));
    EXPECT_FALSE(pane.clearButton()->isHidden());
    EXPECT_TRUE(pane.calibrateButton()->isEnabled());
    // The running detector takes the calibrated floor with its next block.
    const std::vector<float> quiet(1600, 0.001f);
    f.voice->shared().process(AudioBlock{quiet.data(), int(quiet.size()), AudioFormat{16000, 1}});
    EXPECT_EQ(f.voice->shared().output().floorDB, -52.0);

    pane.clearButton()->click();
    // Clearing removes both keys instead of storing a default, so the pane is back to having no
    // calibration.
    EXPECT_FALSE(QSettings().contains(VoiceSettingsPane::kFloorKey));
    EXPECT_FALSE(QSettings().contains(VoiceSettingsPane::kSpeechKey));
    EXPECT_EQ(pane.calibrationText()->text(), text("voice.calibration.none"));
    EXPECT_EQ(pane.calibrateButton()->text(), text("voice.calibration.start"));
    EXPECT_TRUE(pane.clearButton()->isHidden());
}

TEST(VoiceSettingsPane, aCalibrationOutlivesThePaneAndAFailedOneChangesNothing) {
    VoicePaneFixture f;
    auto pane = std::make_unique<VoiceSettingsPane>(f.environment());
    pane->show();
    pane->calibrateButton()->click();
    // 30 of the 75 quiet readings, so the pane goes away in the middle of the quiet part.
    for (int i = 0; i < 30; ++i) f.publish(-48);
    pane.reset();  // the settings window closes
    EXPECT_EQ(f.voice->status(), VoiceInput::Status::listening()) << "the calibration keeps the microphone";
    // 30 + 45 = 75 completes the quiet part with no pane there. The count goes on from where it
    // was.
    for (int i = 0; i < 45; ++i) f.publish(-48);
    for (int i = 0; i < 100; ++i) f.publish(-45);  // silent speaker: floor + 30
    EXPECT_EQ(QSettings().value(VoiceSettingsPane::kFloorKey).toDouble(), -48.0);
    // The speaking readings lie only 3 dB above the floor, too close to use, so -48 + 30 = -18 is
    // stored in place of -45.
    EXPECT_EQ(QSettings().value(VoiceSettingsPane::kSpeechKey).toDouble(), -18.0);
    EXPECT_EQ(f.voice->status(), VoiceInput::Status::off()) << "its last owner gone, the microphone stops";

    // A capture that cannot start: the earlier values and the pane's state stay.
    f.backend->setStartError(QStringLiteral("busy"));
    VoiceSettingsPane again(f.environment());
    ASSERT_TRUE(again.calibrated());
    // This pane is not on screen, so the click itself has to start the capture, and that is what
    // fails.
    again.calibrateButton()->click();
    // The failure is known when the click returns, so no calibration is left under way.
    EXPECT_EQ(again.calibration(), std::nullopt);
    EXPECT_TRUE(again.calibrated());
    EXPECT_EQ(QSettings().value(VoiceSettingsPane::kFloorKey).toDouble(), -48.0);
}

TEST(VoiceSettingsPane, deniedMicrophoneAccessShowsTheRowDisablesCalibrationAndKeepsTheMeterAtRest) {
    VoicePaneFixture f;
    // Set before the pane is shown, because showing it is what asks for the microphone.
    f.backend->setAuthorization(AudioBackend::Authorization::denied);
    VoiceSettingsPane pane(f.environment());
    pane.show();
    EXPECT_EQ(f.voice->status(), VoiceInput::Status::denied());
    EXPECT_FALSE(pane.deniedRow()->isHidden());
    EXPECT_FALSE(pane.calibrateButton()->isEnabled());
    // Gives the meter a second's worth of readings, so the checks below show a meter at rest and
    // not one that has yet to read.
    f.fakes.clock->advance(1);
    EXPECT_EQ(pane.meter()->levelText(), QStringLiteral("-120 dB"));
    EXPECT_EQ(pane.meter()->shownGeometry().level, 0);
}

TEST(VoiceSettingsPane, theSilenceHintOffersOffAndThreeDelays) {
    VoicePaneFixture f;
    VoiceSettingsPane pane(f.environment());
    QComboBox* picker = pane.silenceHintPicker();
    ASSERT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->itemText(0), text("voice.silenceHint.off"));
    EXPECT_EQ(picker->itemText(3), Localization::format(QStringLiteral("settings.countdown.seconds %lld"), 10));
    // Picks the option by its data, the number of seconds, and 0 stands for off.
    choose(picker, 0);
    EXPECT_EQ(QSettings().value(VoiceSettingsPane::kSilenceHintKey).toInt(), 0);
    // 5 is none of the delays offered. A new pane is built to read it.
    QSettings().setValue(VoiceSettingsPane::kSilenceHintKey, 5);
    VoiceSettingsPane other(f.environment());
    EXPECT_EQ(other.silenceHintPicker()->currentIndex(), -1) << "a stored value no option offers selects none";
}

// A failed download says why in full: the whole message, wrapped in the settings window's
// width, every line of it on show beside the retry button.
TEST(VoiceSettingsPane, aFailedModelDownloadShowsItsWholeReasonWrappedInTheWindow) {
    VoicePaneFixture f;
    // The pane sits in the real window here, because the window's fixed width is what forces the
    // message to wrap.
    SettingsView window({VoiceSettingsPane::tab(f.environment())});
    window.show();
    const QString reason = QStringLiteral("Downloading openai/whisper-small failed: the server answered 503 Service Unavailable ") +
                           QStringLiteral("for model.safetensors after 120,000,000 of 483,000,000 bytes.");
    // The failure arrives after the window is on screen, so the row has to grow inside a layout
    // that has already settled.
    f.models.set(QStringLiteral("small"), SpeechModels::State::failed(reason));
    // The nested layouts settle one level per pass of the event loop.
    for (int pass = 0; pass < 10; ++pass) QApplication::processEvents();
    ModelRow* row = window.findChild<TrackingEngineSection*>()->row(QStringLiteral("small"));
    const QLabel* failure = row->failureText();
    EXPECT_EQ(failure->text(), reason);
    // Unlike isHidden, isVisible also needs each parent up to the window to be shown.
    EXPECT_TRUE(failure->isVisible());
    EXPECT_TRUE(row->retryButton()->isVisible());
    // Inside the window, which keeps its width, and tall enough for every line of the text.
    EXPECT_EQ(window.width(), SettingsView::kWidth);
    // The label's corner is turned into window coordinates, so the check covers the layouts in
    // between.
    const QRect inWindow(failure->mapTo(&window, QPoint()), failure->size());
    EXPECT_TRUE(window.rect().contains(inWindow))
        << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x" << inWindow.height();
    // heightForWidth is the height the wrapped text needs at this width. A shorter label would cut
    // off its last lines.
    EXPECT_GE(failure->height(), failure->heightForWidth(failure->width()));
    EXPECT_GT(failure->height(), 2 * failure->fontMetrics().height()) << "wrapped onto several lines";
}
