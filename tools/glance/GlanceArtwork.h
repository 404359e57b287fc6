#pragma once

#include <QImage>

// The opening's animated icon: a dark rounded tile with the prompter's panel hanging from its
// top edge inside a turning neon outline, and lines of text scrolling up beneath it while a
// reading glow passes along the line being read, right to left. The loop closes on itself: the
// frame after the last is the first again.
namespace GlanceArtwork {

inline constexpr int kFrameCount = 96;
inline constexpr int kFramesPerSecond = 36;
inline constexpr int kSidePixels = 256;

// Frame `index` (0 to kFrameCount − 1) as a premultiplied ARGB32 image of kSidePixels square.
QImage frame(int index);

}  // namespace GlanceArtwork
