#include "StudioViewParts.h"

#include "ExportSheet.h"

StudioViewParts StudioViewParts::standard() {
    StudioViewParts parts;
    parts.exportSheet = [](StudioModel& model, QWidget* parent) { return new ExportSheet(model, {}, parent); };
    return parts;
}
