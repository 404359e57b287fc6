#pragma once

#include "CaptionImage.h"

#include "Platform/Media/MediaOverlay.h"

#include <future>
#include <memory>
#include <optional>
#include <vector>

// The caption layers of a film as overlays for its frames, asked for in time order. A
// caption's overlays are made on a thread of their own shortly before its time comes (all its
// word images at once, scaled to their size on the picture and placed there), so that the
// frames are not held up by the drawing, and let go once its time has passed, so that a long
// film's word-by-word captions never sit in memory all at once. Used by one thread.
namespace StudioExporter {

class CaptionImageOverlays {
public:
    // A caption's overlays are started this long before its first layer is due.
    static constexpr double kLookAheadSeconds = 2.0;

    explicit CaptionImageOverlays(CaptionTool tool);
    // Waits for the overlays still being made.
    ~CaptionImageOverlays();
    CaptionImageOverlays(const CaptionImageOverlays&) = delete;
    CaptionImageOverlays& operator=(const CaptionImageOverlays&) = delete;

    // The overlays on the picture at `seconds` of the film, bottom first; valid until the next
    // call. Times must not go back. Rethrows what stopped an overlay from being made (other
    // than an image that cannot be made: that layer is left out).
    std::vector<const MediaOverlay*> at(double seconds);

    // The overlay a layer's image gives: the image at half its pixel size, at the layer's
    // frame rounded to whole pixels; none when the image cannot be made.
    static std::unique_ptr<MediaOverlay> overlay(const CaptionTool& tool, const CaptionLayer& layer);

private:
    using Overlays = std::vector<std::unique_ptr<MediaOverlay>>;

    // The layers of one caption and their overlays.
    struct Group {
        int caption = 0;
        std::vector<std::size_t> layers;  // indices into the tool's layers, in order
        double begin = 0.0;               // of its first layer
        double end = 0.0;                 // of its last
        std::future<Overlays> making;
        std::optional<Overlays> ready;    // one per layer, null where the image cannot be made
        bool done = false;                // its time has passed
    };

    static Overlays make(const CaptionTool& tool, const Group& group);

    CaptionTool m_tool;
    std::vector<Group> m_groups;  // declared after the tool, so they are let go before it
};

}  // namespace StudioExporter
