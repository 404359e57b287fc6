/*
 * Fills a table of maker functions, each of which builds one widget when it is called, so no
 * widget is created here. The strip's maker also turns the strip's two request signals into calls
 * of the callbacks it is given.
 */
#include "StudioViewParts.h"

#include "CaptionEditorView.h"
#include "ExportSheet.h"
#include "TakePlayer.h"
#include "TimelinePlayer.h"
#include "TimelineStrip.h"

StudioViewParts StudioViewParts::standard() {
    StudioViewParts parts;
    parts.timelineStrip = [](StudioModel& model, PlayTake play, DeleteTake remove, QWidget* parent) -> QWidget* {
        auto* strip = new TimelineStrip(model, parent);
        // The strip is also the context object, so the connection ends with it; the callback is
        // captured by value and lives as long as the connection.
        QObject::connect(strip, &TimelineStrip::playRequested, strip, [play](const Take& take) { play(take); });
        QObject::connect(strip, &TimelineStrip::deleteRequested, strip,
                         [remove](const QUuid& step, const QUuid& take) { remove(step, take); });
        return strip;
    };
    parts.takePlayer = [](const QString& file, QWidget* parent) -> QDialog* { return new TakePlayer(file, parent); };
    parts.exportSheet = [](StudioModel& model, QWidget* parent) -> QDialog* { return new ExportSheet(model, {}, parent); };
    parts.captionEditor = [](StudioModel& model, QWidget* parent) -> QDialog* { return new CaptionEditorView(model, parent); };
    parts.timelinePlayer = [](StudioModel& model, QWidget* parent) -> QDialog* { return new TimelinePlayer(model, parent); };
    return parts;
}
