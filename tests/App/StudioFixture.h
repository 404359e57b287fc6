/*
 * Lets tests open studio windows without real cameras, speech or power state. SetUp replaces the
 * services of the app's studios before any window is opened; a test then opens windows with
 * openPrepared() and ends them with close(), and TearDown deletes the ones still open while the
 * app model exists.
 */
#pragma once

#include "CommandsFixture.h"
#include "FakeMotionPreferences.h"
#include "FakePowerState.h"
#include "FakeSpeechSynthesizer.h"

#include "App/StudioWindow.h"
#include "App/StudioWindows.h"
#include "Studio/AppleTTSEngine.h"
#include "Studio/ProjectStore.h"
#include "Studio/StudioCapture.h"

#include <QCoreApplication>

// The desk camera's name is the caller's; the second camera has the id "phone", which tests store
// as the chosen camera.
inline std::shared_ptr<MediaDevices> devicesWith(const QString& cameraName) {
    return makeFixedMediaDevices({makeVirtualCamera(QStringLiteral("cam"), cameraName, {{320, 180, 30.0}}),
                                  makeVirtualCamera(QStringLiteral("phone"), QStringLiteral("DroidCam phone"),
                                                    {{320, 180, 30.0}})},
                                 makeVirtualMicrophone(QStringLiteral("mic")));
}

// Studio windows of the app model over virtual cameras, a projects folder of the test's own and
// a guide that speaks into nothing.
struct StudioWindowTest : CommandsFixture {
    QString root = TestSupport::freshFolder(QStringLiteral("projects"));
    std::shared_ptr<FakeSpeechSynthesizer> synthesizer = std::make_shared<FakeSpeechSynthesizer>();
    FakePowerState power;
    std::shared_ptr<FakeMotionPreferences> motion = std::make_shared<FakeMotionPreferences>();

    void SetUp() override {
        CommandsFixture::SetUp();
        StudioWindowServices& services = app->studios().services;
        services.devices = [] { return devicesWith(QStringLiteral("Desk Camera")); };
        services.projectsRoot = root;
        services.model.tts = std::make_shared<AppleTTSEngine>(synthesizer);
        services.model.outputPrivacy = [] { return OutputPrivacy::privateOutput; };
        // A fixed length, so takes whose files are empty or absent still have a duration.
        services.model.mediaDuration = [](const QString&) -> std::optional<double> { return 2.0; };
        services.power = &power;
        services.motion = motion;
        services.parts = {};
    }
    void TearDown() override {
        for (StudioWindow* window : app->studios().windows()) delete window;
        CommandsFixture::TearDown();
    }

    QUuid scriptID() { return app->library().scripts().first().id; }
    // Uses EXPECT because a gtest ASSERT cannot return from a function with a result, so the
    // window comes back even when preparing timed out.
    StudioWindow* openPrepared(const std::optional<QUuid>& id) {
        StudioWindow* window = app->studios().open(id);
        EXPECT_TRUE(TestSupport::waitUntil([window] { return window->isPrepared(); }));
        return window;
    }
    // Closes the window and lets it go, as the desktop would.
    void close(StudioWindow* window) {
        window->close();
        // Deferred deletion needs the event loop, so it is forced here; the pointer must not be
        // used afterwards.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A new store over the same folder, to look at the projects on disk.
    ProjectStore store() const { return ProjectStore(root); }
};
