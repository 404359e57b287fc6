#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// One picture of a take's file: the one on screen at `seconds` (the last that starts at or
// before it; a file that ends earlier gives its last), turned upright as players show it, and
// scaled to fit inside `bounds` with its proportions kept. None when the file cannot be read
// or has no picture. Blocks while it decodes: callers run it off the interface thread.
std::optional<QImage> takeFrame(const QString& path, double seconds, QSize bounds);
