#include "ScriptSegments.h"

#include "AppModel.h"
#include "StudioWindow.h"
#include "StudioWindows.h"

#include "Platform/Localization.h"
#include "Studio/StudioModel.h"
#include "StudioUI/SegmentEditorView.h"

namespace ScriptSegments {

namespace {

std::optional<Script> scriptWith(AppModel& app, const QUuid& id) {
    for (const Script& script : app.library().scripts())
        if (script.id == id) return script;
    return std::nullopt;
}

// The model of the studio open for the script: while it is open it is the project's only writer.
StudioModel* openStudio(AppModel& app, const QUuid& scriptID) {
    StudioWindow* window = app.studios().window(scriptID);
    return window ? window->model() : nullptr;
}

}  // namespace

std::optional<RecordingProject> projectFor(AppModel& app, const QUuid& scriptID, const ProjectStore& store) {
    const std::optional<Script> script = scriptWith(app, scriptID);
    if (!script) return std::nullopt;
    std::optional<RecordingProject> existing;
    for (const RecordingProject& project : store.loadAll())
        if (project.scriptID == scriptID) {
            existing = project;
            break;
        }
    // Nothing is written yet: a new project exists only in memory until the sheet saves.
    return StudioModel::project(*script, existing, app.clock().wallNow());
}

SegmentEditorView* open(AppModel& app, const QUuid& scriptID, QWidget* parent, const ProjectStore& store) {
    StudioModel* studio = openStudio(app, scriptID);
    const std::optional<RecordingProject> project = studio ? studio->project() : projectFor(app, scriptID, store);
    if (!project) return nullptr;
    const std::optional<Script> script = scriptWith(app, scriptID);
    AppModel* model = &app;
    auto* sheet = new SegmentEditorView(
        *project, script ? script->body : QString(),
        [model, scriptID, project = *project, store, parent](const QStringList& splits) {
            save(*model, scriptID, project, splits, store, parent);
        },
        app.dialogs(), nullptr, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

bool save(AppModel& app, const QUuid& scriptID, const RecordingProject& project, const QStringList& splits,
          const ProjectStore& store, QWidget* parent) {
    if (StudioModel* studio = openStudio(app, scriptID)) {
        // Cut by the studio itself, or its next save would write the old steps back.
        if (studio->phase().kind != StudioModel::Phase::Kind::idle) {
            app.dialogs().alert(parent, Localization::text(QStringLiteral("segments.error.title")),
                                Localization::text(QStringLiteral("segments.studioBusy")));
            return false;
        }
        studio->resplit(splits);
        // A failed save is the studio's to show.
        return !studio->errorMessage().has_value();
    }
    const std::optional<Script> script = scriptWith(app, scriptID);
    RecordingProject::Resplit cut = project.resplit(script ? script->body : QString(), splits);
    cut.project.updatedAt = app.clock().wallNow();
    try {
        store.save(cut.project);
    } catch (const ProjectStoreError& error) {
        // The takes stay: the project on disk still refers to them.
        app.dialogs().alert(parent, Localization::text(QStringLiteral("segments.error.title")), error.localizedDescription());
        return false;
    }
    for (const Take& take : std::as_const(cut.removed)) store.deleteFiles(take, cut.project.id);
    return true;
}

}  // namespace ScriptSegments
