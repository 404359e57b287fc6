#pragma once

#include "FakeClock.h"
#include "FakeMotionPreferences.h"
#include "FakeSpeechSynthesizer.h"
#include "FakeStudioPrompter.h"
#include "FakeStudioRecorder.h"
#include "TestSupport.h"

#include "Platform/Media/MediaDevices.h"
#include "Studio/AppleTTSEngine.h"
#include "Studio/StudioCapture.h"
#include "Studio/StudioModel.h"

#include <QCoroTask>

#include <memory>

inline void PrintTo(const StudioModel::Phase& phase, std::ostream* out) {
    static const char* names[] = {"idle", "guiding", "countdown", "recording", "saving"};
    *out << names[int(phase.kind)];
    if (phase.kind == StudioModel::Phase::Kind::countdown) *out << '(' << phase.seconds << ')';
    else if (phase.sentence) *out << '(' << *phase.sentence << ')';
}

// A studio model and a capture for the stage's views. The model records through a fake
// recorder and speaks through a synthesizer that plays nothing, so its phases are the test's to
// drive; the capture is a real one over the devices the test chooses (by default none, so it
// stays idle until started). Saves are counted by their time stamps: a test that counts them
// moves the clock between them.
struct StageHarness {
    QString root = TestSupport::freshFolder(QStringLiteral("stage"));
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeSpeechSynthesizer> synthesizer = std::make_shared<FakeSpeechSynthesizer>();
    std::unique_ptr<FakeStudioPrompter> prompter = std::make_unique<FakeStudioPrompter>();
    std::shared_ptr<FakeStudioRecorder> recorder = std::make_shared<FakeStudioRecorder>();
    std::shared_ptr<FakeMotionPreferences> motion = std::make_shared<FakeMotionPreferences>();
    std::unique_ptr<StudioCapture> capture;
    std::unique_ptr<StudioModel> model;
    int saves = 0;

    explicit StageHarness(const QStringList& texts,
                          std::shared_ptr<MediaDevices> devices = makeFixedMediaDevices({}, std::nullopt)) {
        TestSupport::clearSettings();  // the guide's mode and the automatic stop are stored
        capture = std::make_unique<StudioCapture>(std::move(devices), clock);
        StudioModel::Services services;
        services.clock = clock;
        services.tts = std::make_shared<AppleTTSEngine>(synthesizer);
        services.outputPrivacy = [] { return OutputPrivacy::privateOutput; };
        services.mediaDuration = [](const QString&) -> std::optional<double> { return 2.0; };
        model = std::make_unique<StudioModel>(project(texts), ProjectStore(root), prompter.get(), recorder, services);
        QObject::connect(model.get(), &StudioModel::projectChanged, [this] {
            if (model->project().updatedAt != m_stamp) {
                m_stamp = model->project().updatedAt;
                ++saves;
            }
        });
        m_stamp = model->project().updatedAt;
    }

    static RecordingProject project(const QStringList& texts) {
        RecordingProject project =
            RecordingProject::make(QStringLiteral("Demo"), QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC));
        for (qsizetype i = 0; i < texts.size(); ++i)
            project.steps << RecordingStep::make(QStringLiteral("Step %1").arg(i + 1), texts[i]);
        return project;
    }

    // The project as last written, or none.
    std::optional<RecordingProject> stored() const {
        for (const RecordingProject& p : ProjectStore(root).loadAll())
            if (p.id == model->project().id) return p;
        return std::nullopt;
    }

    void start() { QCoro::waitFor(capture->start()); }

    // The guide's current utterance is heard to its end.
    void guideFinishes() {
        if (!synthesizer->queued.empty()) synthesizer->report(synthesizer->queued.back());
    }

private:
    QDateTime m_stamp;
};

// A virtual camera of moving test pictures and a virtual microphone with a steady tone.
inline std::shared_ptr<MediaDevices> virtualDevices(int width = 640, int height = 360) {
    return makeFixedMediaDevices({makeVirtualCamera(QStringLiteral("cam"), QStringLiteral("Test Camera"),
                                                    {{width, height, 30.0}})},
                                 makeVirtualMicrophone(QStringLiteral("mic")));
}
