/*
 * Picks a camera and a camera format by their index in the caller's lists, and turns a decibel
 * reading into a moving meter level. For the meter, meterTarget() gives the aim and meterStep()
 * moves the shown level part of the way there on each call.
 */
#include "StudioCaptureRules.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace StudioCaptureRules {

std::optional<std::size_t> chooseFormat(const std::vector<MediaCameraFormat>& formats) {
    std::optional<std::size_t> best;
    // Starting below zero lets a format of area 0 still be chosen.
    long long bestArea = -1;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const MediaCameraFormat& format = formats[i];
        if (std::max(format.width, format.height) > kMaxFormatSide) continue;
        const long long area = static_cast<long long>(format.width) * format.height;
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

std::optional<std::size_t> chooseCamera(const std::vector<MediaCamera>& cameras,
                                        const std::optional<QString>& requestedId,
                                        const std::optional<QString>& defaultId) {
    auto find = [&](const QString& id) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < cameras.size(); ++i)
            if (cameras[i].id == id) return i;
        return std::nullopt;
    };
    // A requested camera that is not in the list falls through to the default.
    if (requestedId)
        if (auto found = find(*requestedId)) return found;
    if (defaultId)
        if (auto found = find(*defaultId)) return found;
    if (!cameras.empty()) return 0;
    return std::nullopt;
}

double meterTarget(std::optional<double> powerDb) {
    if (!powerDb || std::isnan(*powerDb)) return 0.0;
    // -32.5 dB gives 22.5 / 45 = 0.5; minus infinity, as for silence, is clamped to 0.
    const double target = (*powerDb + 55.0) / 45.0;
    return std::clamp(target, 0.0, 1.0);
}

double meterStep(double level, double target) {
    // From 0.2 towards 0.8 one tick gives 0.5; from 0.8 towards 0.2 it gives 0.71.
    const double k = level < target ? 0.5 : 0.15;
    return level + (target - level) * k;
}

bool isPhoneCamera(const MediaCamera& camera) {
    static const QRegularExpression phone(QStringLiteral("\\b(droidcam|iriun|android|iphone|phone|smartphone)\\b"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::UseUnicodePropertiesOption);
    return phone.match(camera.name).hasMatch();
}

}  // namespace StudioCaptureRules
