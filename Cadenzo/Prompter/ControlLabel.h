#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPainter;

// The face of a control-bar button: a symbol and, with captions, a caption 1 pt below it. The
// captions listed in `reserving` take their room invisibly under the visible one, so a button
// whose caption toggles between them keeps one width.
struct ControlLabel {
    QString caption;  // localisation key
    QString symbol;
    bool captions = true;
    bool prominent = false;
    QStringList reserving;  // localisation keys
    bool hovering = false;

    static constexpr double kSymbolHeight = 16;
    static constexpr double kMinimumWidthCaptions = 46;
    static constexpr double kMinimumWidth = 32;
    static constexpr double kCornerRadius = 8;

    // heebo 11 pt, weight 500: the caption font of every control.
    static QFont captionFont();

    QSizeF size() const;
    // Paints the face (highlight, symbol, caption) into `rect`, at the disabled look when not
    // `enabled`.
    void paint(QPainter& painter, const QRectF& rect, bool enabled) const;
};
