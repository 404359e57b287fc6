// The try-it checklist against the real prompter, microphone and word tracker: the prompter is
// shown on the real stage (offscreen), the microphone plays scripted sound, and the tracker
// matches what a fake speech engine reports, all on a fake clock.

#include "../Audio/Signals.h"

#include "Onboarding/CheckRow.h"
#include "Onboarding/TryItStep.h"

#include "Audio/VoiceInputTap.h"
#include "InterfaceKit/GlassPillButtonStyle.h"
#include "Platform/Localization.h"
#include "Platform/ScriptedAudioBackend.h"
#include "Prompter/PrompterController.h"
#include "Prompter/ScreenPrompterStage.h"
#include "Prompter/WordTrackerAdapter.h"
#include "Scripts/LibraryModel.h"
#include "Scripts/MemoryScriptStore.h"

#include "FakeCaptureExclusion.h"
#include "FakeClock.h"
#include "FakeMotionPreferences.h"
#include "FakeScreenInfo.h"
#include "FakeSpeechEngine.h"
#include "FollowingSettings.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using Checklist = TryItStep::Checklist;

}  // namespace

// Stands outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
// lookup, in the global namespace that holds TryItStep. A failed comparison then shows the three
// flags instead of raw bytes.
inline void PrintTo(const TryItStep::Checklist& c, std::ostream* out) {
    *out << "{open " << c.open << ", heard " << c.heard << ", following " << c.following << "}";
}

namespace {

constexpr double kRate = 48000;

// The application's pieces the step watches, joined as the app model joins them.
struct Reading {
    // Shared by the voice input, the library, the tracker, the prompter and the step, so one
    // advance moves them all together.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(0.0);
    std::shared_ptr<ScriptedAudioBackend> microphone = std::make_shared<ScriptedAudioBackend>();
    VoiceInput voice{microphone, clock};
    std::shared_ptr<FakeSpeechEngineFactory> engines = std::make_shared<FakeSpeechEngineFactory>();
    std::shared_ptr<FakeSpeechEngine> engine =
        engines->add(TrackingEngineChoice::apple, std::make_shared<FakeSpeechEngine>(QStringLiteral("Apple")));
    // Not owned here: the prompter holds the tracker through its adapter, so this pointer is good
    // only as long as the prompter lives.
    WordTracker* tracker = nullptr;
    std::unique_ptr<PrompterController> prompter;
    LibraryModel library{std::make_shared<MemoryScriptStore>(), clock};
    // Declared last so that it is destroyed before the library, prompter and voice input, which it
    // is handed as plain pointers.
    std::unique_ptr<TryItStep> step;

    Reading() {
        TestSupport::followEnglishByTrackedWords();
        // Written before the tracker and the prompter are built, so both start out with these
        // values.
        QSettings settings;
        settings.setValue(QStringLiteral("voice.silenceHintSeconds"), 0);
        settings.setValue(QStringLiteral("prompter.countdown"), 0);
        microphone->setDevices({{1, QStringLiteral("desk"), QStringLiteral("Desk microphone"), 1, false}}, 1u);
        microphone->setAuthorization(AudioBackend::Authorization::authorized);
        microphone->setPace(ScriptedAudioBackend::Pace::asFastAsPossible);
        microphone->setSource(Signals::silence(4096), AudioFormat{kRate, 1}, true);

        auto owned = std::make_unique<WordTracker>(std::make_shared<VoiceInputTap>(voice), engines, clock, [](const QString&) {});
        // Taken before the tracker is moved into the adapter; afterwards `owned` is empty.
        tracker = owned.get();
        auto screens = std::make_shared<FakeScreenInfo>();
        screens->list = {FakeScreenInfo::plain(1, 0, 1920, 1080, 30)};
        // The prompter listens to the same voice input that the tracker taps, so one scripted
        // sound reaches both.
        prompter = std::make_unique<PrompterController>(
            voice,
            makeScreenPrompterStage(clock, screens, std::make_shared<FakeMotionPreferences>(), std::make_shared<FakeCaptureExclusion>()),
            std::make_unique<WordTrackerAdapter>(std::move(owned)), clock);

        OnboardingEnvironment e;
        e.library = &library;
        e.prompter = prompter.get();
        e.voice = &voice;
        e.tracker = tracker;
        e.clock = clock;
        // Adds nothing when the library already has a script, so opening the practice again makes
        // no second copy. The body starts with the words the fake engine reports later, which
        // gives the tracker something to match.
        e.addSampleScriptIfEmpty = [this] {
            if (!library.scripts().isEmpty()) return;
            Script practice;
            practice.id = QUuid::createUuid();
            practice.title = Localization::text(QStringLiteral("sample.practice.title"));
            practice.body = QStringLiteral("Welcome to the practice script\nRead it aloud at an easy pace");
            practice.direction = TextDirection::ltr;
            practice.createdAt = practice.updatedAt = clock->wallNow();
            library.add(practice);
        };
        // Selects the script before showing it, so a later showPrompter finds the same script.
        // These callbacks capture `this`, so a Reading has to stay where it was built.
        e.showPrompterFor = [this](const Script& script) {
            library.setSelection(script.id);
            prompter->show(script);
        };
        e.showPrompter = [this] {
            if (const auto selected = library.selectedScript()) prompter->show(*selected);
        };
        step = std::make_unique<TryItStep>(e);
    }
    // The step goes first, so hiding the prompter and stopping the engine no longer reach it. The
    // language outlives the fixture and is put back to Hebrew for the tests that follow.
    ~Reading() {
        step.reset();
        prompter->hide();
        voice.stopEngine();
        Localization::setLanguage(QStringLiteral("he"));
    }

    // Lets the clock run (the prompter's frames read the microphone) and the audio thread work.
    void run(double seconds) {
        // Advances in frames of a sixtieth of a second, not in one jump, and handles queued events
        // after each, so work posted by other threads lands between frames. Half a second is about
        // 30 turns.
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            clock->advance(1.0 / 60);
            QCoreApplication::processEvents();
        }
    }
    // Plays `samples` in a loop from now on.
    void microphonePlays(const std::vector<float>& samples) {
        microphone->setSource(samples, AudioFormat{kRate, 1}, true);
        // Waiting for more than 40 further blocks makes sure the new sound has been flowing before
        // anyone reads the level. A failed ASSERT leaves only this helper; the calling test goes
        // on.
        const long long before = microphone->blocksDelivered();
        voice.restart();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return microphone->blocksDelivered() > before + 40; }));
    }
};

// The stages share one Reading and build on each other, so their order matters. The hearing tick
// is live: it goes out in a pause and comes back with the next sign of reading.
TEST(TryItStep, checklistTicksAndUnticksWithThePrompterTheVoiceAndTheTracker) {
    Reading r;
    struct Stage {
        const char* name;
        std::function<void()> act;
        Checklist expected;
    };
    const std::vector<float> speech = Signals::voice(kRate, 48000, -25);
    const std::vector<float> quiet = Signals::silence(48000);
    // Each expected triple reads open, heard, following.
    const Stage stages[] = {
        {"before anything", [] {}, {false, false, false}},
        {"prompter opened, the room quiet",
         [&] {
             r.step->openPracticeScript();
             r.run(3);  // the reveal, then the microphone and the tracker start
             ASSERT_TRUE(TestSupport::waitUntil([&] { return r.tracker->isRunning(); }));
         },
         {true, false, false}},
        {"speaking", [&] { r.microphonePlays(speech); r.run(0.5); }, {true, true, false}},
        {"a pause", [&] { r.microphonePlays(quiet); r.run(1); }, {true, false, false}},
        {"the tracker follows, even in the pause",
         [&] {
             // These are the first five words of the practice body. The microphone is still
             // playing silence, yet the expected list has the voice ticked too: being followed
             // counts as being heard.
             r.engine->send(QStringLiteral("welcome to the practice script"));
             ASSERT_TRUE(TestSupport::waitUntil([&] { return r.tracker->status() == WordTracker::Status::following; }));
         },
         {true, true, true}},
        {"prompter hidden", [&] { r.prompter->hide(); r.run(0.2); }, {false, false, false}},
    };
    for (const Stage& stage : stages) {
        stage.act();
        // Delivers changes still queued by the stage, so the checklist is read after they arrive.
        // The stage's name in the message tells which row failed.
        QCoreApplication::processEvents();
        EXPECT_EQ(r.step->shown(), stage.expected) << stage.name;
    }
}

// Everything is checked straight after the click, without moving the clock: the sample is added to
// the empty library, selected and shown, and the button changes its text at once.
TEST(TryItStep, theButtonOpensThePracticeScriptAndThenReadsAgain) {
    Reading r;
    EXPECT_EQ(r.step->openButton()->text(), Localization::text(QStringLiteral("onboarding.try.open")));
    r.step->openButton()->click();
    ASSERT_EQ(r.library.scripts().size(), 1);
    EXPECT_EQ(r.library.selection(), r.library.scripts()[0].id);
    EXPECT_TRUE(r.prompter->isVisible());
    EXPECT_EQ(r.prompter->shownScriptID(), r.library.scripts()[0].id);
    EXPECT_EQ(r.step->openButton()->text(), Localization::text(QStringLiteral("onboarding.try.again")));
    EXPECT_TRUE(r.step->deniedNotice()->isHidden());
}

TEST(TryItStep, aRefusedMicrophoneShowsTheNotice) {
    Reading r;
    // Overrides the permission given by the fixture, and does so before the prompter opens, since
    // the microphone is started only after the reveal.
    r.microphone->setAuthorization(AudioBackend::Authorization::denied);
    r.step->openPracticeScript();
    r.run(3);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return r.voice.status() == VoiceInput::Status::denied(); }));
    EXPECT_FALSE(r.step->deniedNotice()->isHidden());
    // A refusal does not close the prompter: the first tick stays while the other two never come.
    EXPECT_EQ(r.step->shown(), (Checklist{true, false, false}));
}

}  // namespace
