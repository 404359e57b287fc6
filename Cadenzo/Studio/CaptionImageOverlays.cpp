/*
 * Turns a film's caption layers into overlays, one caption at a time, as the frames ask for them.
 * The constructor gathers the layers into groups; at() walks the groups for a frame, starts a
 * group's drawing on another thread, takes the result when a layer is first due and drops it once
 * the caption is over. The drawing threads hold references into m_tool and m_groups, so neither
 * may be changed in size or moved after construction.
 */
#include "CaptionImageOverlays.h"

#include <cmath>

namespace StudioExporter {

namespace {

std::unique_ptr<MediaOverlay> overlayOf(const CaptionTool& tool, const QImage& image) {
    if (image.isNull()) return nullptr;
    // The frame is half the image's size, so an image of 401 by 121 pixels has a frame of 200.5 by
    // 60.5 and is scaled to 201 by 61. The lower bound of 1 keeps a tiny frame from rounding to an
    // empty size.
    const QRectF frame = tool.frame(image.size());
    const QSize size(std::max(1, int(std::lround(frame.width()))), std::max(1, int(std::lround(frame.height()))));
    const QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return std::make_unique<MediaOverlay>(scaled, QPoint(int(std::lround(frame.x())), int(std::lround(frame.y()))));
}

}  // namespace

CaptionImageOverlays::CaptionImageOverlays(CaptionTool tool) : m_tool(std::move(tool)) {
    for (std::size_t index = 0; index < m_tool.layers.size(); ++index) {
        const CaptionLayer& layer = m_tool.layers[index];
        // Only neighbouring layers are joined, which relies on the tool listing its layers in
        // caption order.
        if (m_groups.empty() || m_groups.back().caption != layer.caption) {
            Group group;
            group.caption = layer.caption;
            group.begin = layer.begin;
            group.end = layer.end();
            m_groups.push_back(std::move(group));
        }
        Group& group = m_groups.back();
        group.layers.push_back(index);
        group.begin = std::min(group.begin, layer.begin);
        group.end = std::max(group.end, layer.end());
    }
}

CaptionImageOverlays::~CaptionImageOverlays() {
    // A running make() still reads the group and the tool, so both must outlive it.
    for (Group& group : m_groups)
        if (group.making.valid()) group.making.wait();
}

std::unique_ptr<MediaOverlay> CaptionImageOverlays::overlay(const CaptionTool& tool, const CaptionLayer& layer) {
    return overlayOf(tool, tool.image(layer));
}

CaptionImageOverlays::Overlays CaptionImageOverlays::make(const CaptionTool& tool, const Group& group) {
    std::vector<std::optional<int>> highlights;
    for (const std::size_t index : group.layers) highlights.push_back(tool.layers[index].highlight);
    Overlays overlays;
    // A null overlay is kept in its place, because at() finds a layer's overlay by its position in
    // the group.
    for (const QImage& image : tool.images(group.caption, highlights)) overlays.push_back(overlayOf(tool, image));
    return overlays;
}

std::vector<const MediaOverlay*> CaptionImageOverlays::at(double seconds) {
    std::vector<const MediaOverlay*> shown;
    for (Group& group : m_groups) {
        if (group.done) continue;
        if (group.end <= seconds) {
            // Its time has passed: its overlays go (once they are made, if they are still being made).
            if (group.making.valid()) group.making.wait();
            // The result is thrown away unread, and with it any exception the drawing ended in.
            group.making = {};
            group.ready.reset();
            group.done = true;
            continue;
        }
        // A caption that begins at 10 s is started by the first call later than 8 s.
        if (!group.ready && !group.making.valid() && group.begin < seconds + kLookAheadSeconds)
            group.making = std::async(std::launch::async, &CaptionImageOverlays::make, std::cref(m_tool), std::cref(group));
        for (std::size_t k = 0; k < group.layers.size(); ++k) {
            const CaptionLayer& layer = m_tool.layers[group.layers[k]];
            if (seconds < layer.begin || layer.end() <= seconds) continue;
            // Blocks if the drawing is not finished, and rethrows its exception. The future is
            // empty afterwards, so later frames use `ready`.
            if (!group.ready) group.ready = group.making.get();
            if (const auto& overlay = (*group.ready)[k]) shown.push_back(overlay.get());
        }
    }
    return shown;
}

}  // namespace StudioExporter
