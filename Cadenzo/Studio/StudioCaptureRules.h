#pragma once

#include "Platform/Media/MediaDevices.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

// The capture's choices and its level meter, as plain functions of their inputs.
namespace StudioCaptureRules {

// Formats whose longer side exceeds this are never chosen.
constexpr int kMaxFormatSide = 3840;

// The format a camera is set to: of the formats whose longer side is at most 3,840 pixels,
// the one with the largest width × height, the earliest of equal areas. None without such a
// format (the camera then keeps the format it has).
std::optional<std::size_t> chooseFormat(const std::vector<MediaCameraFormat>& formats);

// The camera to use: the one whose identifier is `requestedId` (when given), else the default
// camera, else the first. None when there is no camera.
std::optional<std::size_t> chooseCamera(const std::vector<MediaCamera>& cameras,
                                        const std::optional<QString>& requestedId,
                                        const std::optional<QString>& defaultId);

// Whether a camera is a phone lent as a webcam. The phone apps that do this on Linux register
// a video device named after themselves or the phone ("DroidCam", "Iriun Webcam", "Android
// Webcam", "iPhone Camera"), so the camera's name tells: a whole word "DroidCam", "Iriun",
// "Android", "iPhone", "Phone" or "Smartphone", in any case.
bool isPhoneCamera(const MediaCamera& camera);

// The meter's tick.
constexpr double kMeterSeconds = 0.05;

// Where the meter heads for the microphone's highest average power in decibels: -55 dB and
// below is empty, -10 dB and above full, linear between. No power (no microphone, nothing
// heard yet) or an undefined one gives 0.
double meterTarget(std::optional<double> powerDb);

// One tick of the meter: half the way up to a higher target, 15 % of the way down to a lower one.
double meterStep(double level, double target);

}  // namespace StudioCaptureRules
