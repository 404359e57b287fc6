/*
 * Picks the backdrop's ribs by power mode and colours text through palettes, leaving fonts and
 * other palette roles alone.
 */
#include "StudioSheetStyle.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace StudioSheetStyle {

Tokens::Flute flute(bool lowPowerMode) {
    return lowPowerMode ? Tokens::Flute{16, 0.45, 0.18, 0.12} : Tokens::Flute{13, 0.55, 0.22, 0.16};
}

void applyPaperText(QWidget* widget) {
    // A changed copy has to be set back, since palette() only gives read access.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Tokens::paper.color());
    palette.setColor(QPalette::Text, Tokens::paper.color());
    widget->setPalette(palette);
}

void setTextOpacity(QLabel* label, double opacity) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Tokens::paper.color(opacity));
    label->setPalette(palette);
}

}  // namespace StudioSheetStyle
