#pragma once

#include "CaptionImage.h"

#include "Platform/MediaOverlay.h"

#include <map>
#include <memory>
#include <vector>

// The caption layers of a film as overlays for its frames, asked for in time order. Each
// layer's image is drawn when its time first comes, scaled to its size on the picture and
// placed there, and let go once its time has passed, so that a long film's word-by-word
// captions never sit in memory all at once. Used by one thread.
namespace StudioExporter {

class CaptionImageOverlays {
public:
    explicit CaptionImageOverlays(CaptionTool tool);

    // The overlays on the picture at `seconds` of the film, bottom first; valid until the next
    // call. Times must not go back.
    std::vector<const MediaOverlay*> at(double seconds);

    // The overlay a layer's image gives: the image at half its pixel size, at the layer's
    // frame rounded to whole pixels; none when the image cannot be made.
    static std::unique_ptr<MediaOverlay> overlay(const CaptionTool& tool, const CaptionLayer& layer);

private:
    CaptionTool m_tool;
    std::map<std::size_t, std::unique_ptr<MediaOverlay>> m_ready;  // by layer index
};

}  // namespace StudioExporter
