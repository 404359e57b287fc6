/*
 * Small helpers around FFmpeg: one-time setup, option dictionaries, and conversion of a stream's
 * rotation and timestamps into plain numbers.
 */
#include "MediaLibrary.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/display.h>
}

#include <cmath>
#include <limits>
#include <mutex>

namespace MediaLibrary {

void initialize() {
    static std::once_flag once;
    // Inputs may be opened from several threads; later callers wait here until the first has
    // finished the setup.
    std::call_once(once, [] {
        avdevice_register_all();
        av_log_set_level(AV_LOG_ERROR);
    });
}

void Dictionary::set(const QString& key, const QString& value) {
    av_dict_set(&m_dictionary, key.toUtf8().constData(), value.toUtf8().constData(), 0);
}

int rotationDegrees(const AVStream* stream) {
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix) return 0;
    const double counterClockwise = av_display_rotation_get(matrix);
    if (!std::isfinite(counterClockwise)) return 0;
    // The matrix turns counter-clockwise; players turn the picture the other way round.
    const long quarterTurns = std::lround(-counterClockwise / 90.0);
    // Adding 4 brings negative remainders into range: a matrix angle of 90 gives -1 quarter turn,
    // then 3, so 270.
    return static_cast<int>(((quarterTurns % 4) + 4) % 4) * 90;
}

double seconds(int64_t timestamp, AVRational timeBase) {
    // NaN marks an unknown time, so callers must test with isfinite.
    if (timestamp == AV_NOPTS_VALUE || timeBase.den == 0) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(timestamp) * av_q2d(timeBase);
}

}  // namespace MediaLibrary
