#pragma once

#include "FakeClock.h"
#include "FakeSpeechSynthesizer.h"
#include "FakeStudioPrompter.h"
#include "FakeStudioRecorder.h"
#include "StudioPrinting.h"
#include "TestSupport.h"

#include "Studio/AppleTTSEngine.h"
#include "Studio/StepSplitter.h"
#include "Studio/StudioModel.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

inline void PrintTo(const StudioModel::Phase& phase, std::ostream* out) {
    static const char* names[] = {"idle", "guiding", "countdown", "recording", "saving"};
    *out << names[int(phase.kind)];
    if (phase.kind == StudioModel::Phase::Kind::countdown) *out << '(' << phase.seconds << ')';
    else if (phase.sentence) *out << '(' << *phase.sentence << ')';
}

// A studio model on fakes: a clock the test steps, the real speech engine over a synthesizer
// that plays nothing, a prompter the test reads for, a recorder that writes placeholder files,
// an output route and clip durations the test sets. Every phase the model passes is kept.
struct StudioHarness {
    using Phase = StudioModel::Phase;

    QString root = TestSupport::freshFolder(QStringLiteral("studio"));
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeSpeechSynthesizer> synthesizer = std::make_shared<FakeSpeechSynthesizer>();
    std::shared_ptr<AppleTTSEngine> tts = std::make_shared<AppleTTSEngine>(synthesizer);
    std::unique_ptr<FakeStudioPrompter> prompter = std::make_unique<FakeStudioPrompter>();
    std::shared_ptr<FakeStudioRecorder> recorder = std::make_shared<FakeStudioRecorder>();
    OutputPrivacy::Value privacy = OutputPrivacy::privateOutput;
    int privacyChecks = 0;
    // Clip durations by the end of the file name after the take's id ("-2.mov", ".mov"); the
    // duration of any other file fails to load.
    std::map<QString, double> durations;
    // The film's segments and the words heard in them, when a test makes captions.
    decltype(StudioModel::Services::segments) segments;
    decltype(StudioModel::Services::transcribe) transcribe;
    decltype(StudioModel::Services::exportFilm) exportFilm;
    std::unique_ptr<StudioModel> model;
    std::vector<Phase> phases;

    StudioModel& make(RecordingProject project) {
        StudioModel::Services services;
        services.clock = clock;
        services.tts = tts;
        services.outputPrivacy = [this] {
            ++privacyChecks;
            return privacy;
        };
        services.mediaDuration = [this](const QString& path) -> std::optional<double> {
            const auto found = durations.find(QFileInfo(path).fileName().mid(36));
            if (found == durations.end()) return std::nullopt;
            return found->second;
        };
        services.segments = segments;
        services.transcribe = transcribe;
        services.exportFilm = exportFilm;
        model = std::make_unique<StudioModel>(std::move(project), ProjectStore(root), prompter.get(), recorder,
                                              services);
        QObject::connect(model.get(), &StudioModel::phaseChanged, [this] { phases.push_back(model->phase()); });
        return *model;
    }

    // A project of steps with these texts (ids in order), saved nowhere yet.
    static RecordingProject project(const QStringList& texts) {
        RecordingProject project = RecordingProject::make(QStringLiteral("Demo"), QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC));
        for (qsizetype i = 0; i < texts.size(); ++i)
            project.steps << RecordingStep::make(QStringLiteral("Step %1").arg(i + 1), texts[i]);
        return project;
    }

    static Take take(const QString& name, double duration = 2.0) {
        Take t = Take::make(QStringLiteral("takes/%1.mov").arg(name), duration,
                            QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC));
        return t;
    }

    // The guide's current utterance is heard to its end.
    void guideFinishes() {
        ASSERT_FALSE(synthesizer->queued.empty()) << "the guide is not speaking";
        synthesizer->report(synthesizer->queued.back());
    }

    QString projectFolder() const { return ProjectStore(root).projectFolder(model->project().id); }
};
