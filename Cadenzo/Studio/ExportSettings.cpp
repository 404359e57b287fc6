/*
 * Turns the codec, loudness and caption style choices into text names and back. Reading has no
 * table of its own: it tries each value in the matching list and compares the name the writing
 * function gives it. A new value therefore needs both a name and a place in its list, or its text
 * is not read back.
 */
#include "ExportSettings.h"

namespace {

// The match is exact and case-sensitive: "hevc" finds the codec, while "HEVC" or empty text runs
// through the list and gives nullopt, leaving the fallback to the caller.
template <typename Value, typename Name>
std::optional<Value> fromRaw(const QList<Value>& all, QStringView raw, Name name) {
    for (const Value value : all) {
        if (raw == name(value)) return value;
    }
    return std::nullopt;
}

}  // namespace

QList<ExportSettings::Codec> ExportSettings::allCodecs() { return {Codec::h264, Codec::hevc}; }

QList<ExportSettings::Loudness> ExportSettings::allLoudnesses() {
    return {Loudness::social, Loudness::youtube, Loudness::podcast};
}

QList<ExportSettings::CaptionStyle> ExportSettings::allCaptionStyles() {
    return {CaptionStyle::none, CaptionStyle::clean, CaptionStyle::box, CaptionStyle::brand};
}

// Everything but hevc becomes "h264", so a third codec without its own branch would be read back
// as h264.
QString ExportSettings::rawValue(Codec codec) {
    return codec == Codec::hevc ? QStringLiteral("hevc") : QStringLiteral("h264");
}

QString ExportSettings::rawValue(Loudness loudness) {
    switch (loudness) {
    case Loudness::social: return QStringLiteral("social");
    case Loudness::youtube: return QStringLiteral("youtube");
    case Loudness::podcast: return QStringLiteral("podcast");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return {};
}

QString ExportSettings::rawValue(CaptionStyle style) {
    switch (style) {
    case CaptionStyle::none: return QStringLiteral("none");
    case CaptionStyle::clean: return QStringLiteral("clean");
    case CaptionStyle::box: return QStringLiteral("box");
    case CaptionStyle::brand: return QStringLiteral("brand");
    }
    return {};
}

std::optional<ExportSettings::Codec> ExportSettings::codecFromRawValue(QStringView raw) {
    return fromRaw(allCodecs(), raw, [](Codec value) { return rawValue(value); });
}

std::optional<ExportSettings::Loudness> ExportSettings::loudnessFromRawValue(QStringView raw) {
    return fromRaw(allLoudnesses(), raw, [](Loudness value) { return rawValue(value); });
}

std::optional<ExportSettings::CaptionStyle> ExportSettings::captionStyleFromRawValue(QStringView raw) {
    return fromRaw(allCaptionStyles(), raw, [](CaptionStyle value) { return rawValue(value); });
}
