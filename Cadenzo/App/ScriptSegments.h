#pragma once

#include "Studio/ProjectStore.h"
#include "Studio/RecordingProject.h"

#include <QStringList>
#include <QUuid>

#include <optional>

class AppModel;
class QWidget;
class SegmentEditorView;

// The segment sheet of the library window's script detail: where the steps of a script's
// recording project begin, edited without opening the studio. The project is read from the
// projects folder (a new one is made in memory when the script has none) and written back when
// the sheet saves. While the script's studio window is open, the sheet edits that studio's
// project and the cut goes through its model: one writer of a project at a time.
namespace ScriptSegments {

// The project the sheet edits for `scriptID`: the script's stored project refreshed from the
// script, or a new one; none when the library no longer holds the script.
std::optional<RecordingProject> projectFor(AppModel& app, const QUuid& scriptID, const ProjectStore& store);

// Opens the sheet over `parent` (deleted when closed); none when the script is gone.
SegmentEditorView* open(AppModel& app, const QUuid& scriptID, QWidget* parent, const ProjectStore& store);

// The sheet saved `splits` for `project`: the project is cut again from the script's current
// text and saved, and only once it is saved are the dropped takes' files deleted. A failed save
// deletes nothing and is shown in an alert. True when the project was saved.
bool save(AppModel& app, const QUuid& scriptID, const RecordingProject& project, const QStringList& splits,
          const ProjectStore& store, QWidget* parent);

}  // namespace ScriptSegments
