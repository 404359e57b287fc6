#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include <optional>

// How the camera picture is cut to the film's frame: the frame's aspect and where the crop is
// centred, as fractions of the source width and height (0 at the picture's origin edge).
struct Framing {
    enum class Aspect { landscape, vertical, square, portrait };

    Aspect aspect = Aspect::landscape;
    double centerX = 0.5;
    double centerY = 0.5;

    // Every aspect, in their fixed order.
    static QList<Aspect> allAspects();
    // "16:9", "9:16", "1:1", "4:5".
    static QString rawValue(Aspect aspect);
    // Exactly one of the raw texts (case-sensitive), else none.
    static std::optional<Aspect> aspectFromRawValue(QStringView raw);
    // Width ÷ height: 16/9, 0.5625, 1.0, 0.8.
    static double ratio(Aspect aspect);

    // The largest rectangle of the aspect that fits the source (both sides positive), centred
    // on the framing's centre and pushed back inside the picture (the lower bound 0 applied
    // first), each of x, y, width and height rounded to a whole number, halves away from zero;
    // the rounded rectangle never reaches past the picture's far edges.
    QRectF cropRect(QSizeF source) const;

    friend bool operator==(const Framing&, const Framing&) = default;
};
