#pragma once

#include "Studio/Take.h"

#include <QString>
#include <QUuid>

#include <functional>

class QDialog;
class QWidget;
class StudioModel;

// The pieces the studio view embeds and opens that are made elsewhere: the strip of takes and
// four of its sheets. Each maker builds a new widget with the given parent; an empty maker
// leaves that piece out (the strip's place stays empty, the sheet's control does nothing).
struct StudioViewParts {
    // The strip asks for a take to be played and for a take to be deleted through the two
    // callbacks; its other actions go to the model.
    using PlayTake = std::function<void(const Take& take)>;
    using DeleteTake = std::function<void(const QUuid& step, const QUuid& take)>;
    std::function<QWidget*(StudioModel&, PlayTake, DeleteTake, QWidget* parent)> timelineStrip;

    std::function<QDialog*(const QString& file, QWidget* parent)> takePlayer;
    std::function<QDialog*(StudioModel&, QWidget* parent)> exportSheet;
    std::function<QDialog*(StudioModel&, QWidget* parent)> captionEditor;
    std::function<QDialog*(StudioModel&, QWidget* parent)> timelinePlayer;

    // The studio's own pieces, as far as this build has them.
    static StudioViewParts standard();
};
