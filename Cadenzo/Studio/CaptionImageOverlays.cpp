#include "CaptionImageOverlays.h"

#include <cmath>

namespace StudioExporter {

CaptionImageOverlays::CaptionImageOverlays(CaptionTool tool) : m_tool(std::move(tool)) {}

std::unique_ptr<MediaOverlay> CaptionImageOverlays::overlay(const CaptionTool& tool, const CaptionLayer& layer) {
    const QImage image = tool.image(layer);
    if (image.isNull()) return nullptr;
    const QRectF frame = tool.frame(image.size());
    const QSize size(std::max(1, int(std::lround(frame.width()))), std::max(1, int(std::lround(frame.height()))));
    const QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return std::make_unique<MediaOverlay>(scaled, QPoint(int(std::lround(frame.x())), int(std::lround(frame.y()))));
}

std::vector<const MediaOverlay*> CaptionImageOverlays::at(double seconds) {
    std::vector<const MediaOverlay*> shown;
    for (std::size_t index = 0; index < m_tool.layers.size(); ++index) {
        const CaptionLayer& layer = m_tool.layers[index];
        if (layer.end() <= seconds) {
            m_ready.erase(index);
            continue;
        }
        if (seconds < layer.begin) continue;
        auto ready = m_ready.find(index);
        // A layer whose image cannot be made is remembered as none and not tried again.
        if (ready == m_ready.end()) ready = m_ready.emplace(index, overlay(m_tool, layer)).first;
        if (ready->second) shown.push_back(ready->second.get());
    }
    return shown;
}

}  // namespace StudioExporter
