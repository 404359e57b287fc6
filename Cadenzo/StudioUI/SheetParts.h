#pragma once

#include "Studio/StudioExporter.h"

#include <QCoroTask>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <optional>

class PlayerView;
class QDialog;
class QLabel;
class QWidget;
class SegmentPlayer;

// What the studio's sheets share.
namespace SheetParts {

// The "common.done" button: the sheet's default action (the Return key), which closes it.
QPushButton* doneButton(QDialog* sheet, QWidget* parent);

// A bar with 10 pt of space on every edge, a flexible space and the done button; asked for a
// `message`, the bar starts with a label for it, hidden until it is given a text.
QWidget* doneBar(QDialog* sheet, QPushButton** done = nullptr, QLabel** message = nullptr);

// Fills `sheet` with a player sheet's layout: the player's view over the done bar.
PlayerView* playerLayout(QDialog* sheet, SegmentPlayer& player, QPushButton** done, QLabel** message = nullptr);

// Builds the project's film and hands it to `done` on the main thread, unless `owner` is gone by
// then; a film that cannot be made (nothing to play, an unreadable file) comes as nothing.
QCoro::Task<> buildFilm(QPointer<QObject> owner, RecordingProject project, ProjectStore store,
                        std::function<void(std::optional<StudioExporter::PreviewItem>)> done);

}  // namespace SheetParts
