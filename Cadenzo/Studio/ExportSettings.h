#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// How a project's film is exported. The defaults are those of a newly made project.
struct ExportSettings {
    enum class Codec { h264, hevc };
    enum class Loudness { social, youtube, podcast };
    enum class CaptionStyle { none, clean, box, brand };

    Codec codec = Codec::h264;
    bool limitTo1080 = true;             // the film's shorter side at most 1080 pixels
    Loudness loudness = Loudness::social;
    bool highPass = true;                // the voice goes through the high-pass filter
    bool noiseReduction = false;         // kept and shown; no processing reads it
    bool autoTrim = true;                // silence at each take's start and end is cut
    double padding = 0.3;                // seconds of sound kept around the speech when trimming
    CaptionStyle captionStyle = CaptionStyle::clean;  // none burns no captions in
    bool writeSubtitleFiles = true;      // SRT and WebVTT beside the film

    // Each enumeration's values in their fixed order, its raw texts, and the value named
    // exactly (case-sensitive) by a raw text.
    static QList<Codec> allCodecs();
    static QList<Loudness> allLoudnesses();
    static QList<CaptionStyle> allCaptionStyles();
    static QString rawValue(Codec codec);
    static QString rawValue(Loudness loudness);
    static QString rawValue(CaptionStyle style);
    static std::optional<Codec> codecFromRawValue(QStringView raw);
    static std::optional<Loudness> loudnessFromRawValue(QStringView raw);
    static std::optional<CaptionStyle> captionStyleFromRawValue(QStringView raw);

    friend bool operator==(const ExportSettings&, const ExportSettings&) = default;
};
