#pragma once

#include "App/AppModel.h"
#include "FakeCameraProbe.h"
#include "FakeCaptureExclusion.h"
#include "FakeClock.h"
#include "FakeDialogs.h"
#include "FakePrompterStage.h"
#include "FakeRunningApplications.h"
#include "FakeScriptRunner.h"
#include "FakeRemoteListener.h"
#include "FakeSpeechEngine.h"
#include "FakeWakeNotifier.h"
#include "FakeWhisperRuntime.h"
#include "MemorySecretStore.h"

#include "Platform/ScriptedAudioBackend.h"
#include "Scripts/Script.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

#include <memory>

// Everything an app model runs on, as fakes the test can look into: the stage it made, the
// speech engines, the tracking-log lines and the capture exclusion.
struct AppTestServices {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::shared_ptr<FakeCameraProbe> camera = std::make_shared<FakeCameraProbe>();
    std::shared_ptr<FakeSpeechEngineFactory> engines = std::make_shared<FakeSpeechEngineFactory>();
    std::shared_ptr<FakeWhisperRuntime> runtime = std::make_shared<FakeWhisperRuntime>();
    std::shared_ptr<FakeCaptureExclusion> exclusion = std::make_shared<FakeCaptureExclusion>();
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    // Slide following: the running presentation programs, the scripts sent to them and the
    // remote log's lines. It polls only when `deckPolls` is set.
    std::shared_ptr<FakeRunningApplications> applications = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<FakeScriptRunner> scripts = std::make_shared<FakeScriptRunner>();
    std::shared_ptr<QStringList> remoteLog = std::make_shared<QStringList>();
    bool deckPolls = false;
    FakePrompterStage* stage = nullptr;  // owned by the prompter of the last model made
    // The phone remote: listeners the test connects memory phones to, keys in memory.
    std::shared_ptr<FakeRemoteListeners> remoteListeners = std::make_shared<FakeRemoteListeners>();
    std::shared_ptr<MemorySecretStore> remoteKeys = std::make_shared<MemorySecretStore>();
    std::shared_ptr<FakeWakeNotifier> wake = std::make_shared<FakeWakeNotifier>();

    AppModelServices services() {
        AppModelServices services;
        services.clock = clock;
        services.audio = std::make_shared<ScriptedAudioBackend>();
        services.cameraProbe = camera;
        services.dialogs = dialogs;
        services.makeStage = [this] {
            auto made = std::make_unique<FakePrompterStage>();
            stage = made.get();
            return made;
        };
        services.engines = engines;
        services.whisperRuntime = runtime;
        services.captureExclusion = exclusion;
        services.trackingLog = [log = log](const QString& line) { log->append(line); };
        services.deck.applications = applications;
        services.deck.runner = scripts;
        services.deck.log = [remoteLog = remoteLog](const QString& line) { remoteLog->append(line); };
        services.deck.underTests = [polls = deckPolls] { return !polls; };
        services.remote.secrets = remoteKeys;
        services.remote.makeListener = remoteListeners->factory();
        services.remote.wake = wake;
        services.remote.computerName = [] { return QStringLiteral("Test Computer"); };
        services.remote.log = [log = remoteLog](const QString& line) { log->append(line); };
        services.remote.installLog = [] {};
        return services;
    }
};

// A left-to-right script with a fresh id, created and updated on one fixed date.
inline Script makeScript(const QString& title, const QString& body = QStringLiteral("one two three\nfour five six")) {
    Script script;
    script.id = QUuid::createUuid();
    script.title = title;
    script.body = body;
    script.direction = TextDirection::ltr;
    script.createdAt = QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);
    script.updatedAt = script.createdAt;
    return script;
}
