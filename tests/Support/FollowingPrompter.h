#pragma once

#include "../../bench/FollowingEndToEnd/FollowingRun.h"

#include "FakeCaptureExclusion.h"
#include "FakeClock.h"
#include "FakeMotionPreferences.h"
#include "FakeScreenInfo.h"

#include "FollowingSettings.h"
#include "TestSupport.h"

#include "Audio/AudioSpeechEngineFactory.h"
#include "Audio/VoiceInput.h"
#include "Audio/VoiceInputTap.h"
#include "Platform/WavFile.h"
#include "Prompter/PrompterController.h"
#include "Prompter/ScreenPrompterStage.h"
#include "Prompter/WordTrackerAdapter.h"
#include "VoiceFollowing/WordTracker.h"

#include <QSettings>

#include <memory>

// The prompter following a reading as the application assembles it, on a simulated clock: the
// reading plays through a scripted microphone whose blocks the test lets through one by one, the
// voice input feeds the system speech engine (PocketSphinx, stepped so the test can wait for it)
// and the word tracker, and the controller shows the script on the real stage of one full-HD
// screen.
struct FollowingPrompter {
    // Fresh settings for following a reading in English: voice scrolling by tracked words through
    // the system engine, no silence hint, no countdown.
    static void prepareSettings() {
        TestSupport::followEnglishByTrackedWords();
        QSettings settings;
        settings.setValue(QStringLiteral("voice.silenceHintSeconds"), 0);
        settings.setValue(QStringLiteral("prompter.countdown"), 0);
    }

    explicit FollowingPrompter(const WavFile& reading)
        : microphone(FollowingRun::readingBackend(reading)), voice(microphone.gated, clock) {
        auto owned = std::make_unique<WordTracker>(std::make_shared<VoiceInputTap>(voice), engines, clock,
                                                   [](const QString&) {});
        WordTracker* made = owned.get();
        tracker = made;
        engines->setScriptSource([made] { return made->aligner() ? &made->aligner()->script() : nullptr; });
        auto screens = std::make_shared<FakeScreenInfo>();
        screens->list = {FakeScreenInfo::plain(1, 0, 1920, 1080, 30)};
        controller = std::make_unique<PrompterController>(
            voice,
            makeScreenPrompterStage(clock, screens, std::make_shared<FakeMotionPreferences>(),
                                    std::make_shared<FakeCaptureExclusion>()),
            std::make_unique<WordTrackerAdapter>(std::move(owned)), clock);
    }

    FollowingRun::ReadingBackend microphone;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(0.0);
    VoiceInput voice;
    std::shared_ptr<FollowingRun::SteppedRecognition> recognition = std::make_shared<FollowingRun::SteppedRecognition>();
    std::shared_ptr<AudioSpeechEngineFactory> engines = std::make_shared<AudioSpeechEngineFactory>(recognition);
    WordTracker* tracker = nullptr;  // owned by the controller
    std::unique_ptr<PrompterController> controller;
};
