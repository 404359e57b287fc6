#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

// The Mac side's snapshot of the prompter, the followed presentation and the studio, as a
// remote sees it. A plain value: the default is what a fresh snapshot starts from.
struct RemoteState {
    enum class Motion { closed, paused, countdown, listening, following, steady };
    enum class StudioPhase { closed, idle, guiding, countdown, recording, saving };

    struct Cue {
        std::int64_t id = 0;
        QString name;

        friend bool operator==(const Cue& a, const Cue& b);
        nlohmann::json toJson() const;
        static Cue fromJson(const nlohmann::json& value);
    };

    struct Step {
        std::int64_t id = 0;
        QString title;
        std::int64_t takes = 0;
        bool hasStarredTake = false;

        friend bool operator==(const Step& a, const Step& b);
        nlohmann::json toJson() const;
        static Step fromJson(const nlohmann::json& value);
    };

    std::optional<Motion> motion;
    std::optional<bool> followsVoice;
    std::optional<QString> scriptTitle;
    bool isVisible = false;
    bool isPlaying = false;
    double speed = 1.0;
    QList<double> speedSteps;
    std::optional<QString> currentLine;
    std::optional<QString> nextLine;
    std::optional<QString> upcoming;
    QList<Cue> cues;
    std::optional<std::int64_t> currentCue;
    std::optional<QString> deckApp;
    std::optional<std::int64_t> slide;
    std::optional<std::int64_t> slideCount;
    StudioPhase studio = StudioPhase::closed;
    QList<Step> steps;
    std::optional<std::int64_t> currentStep;

    friend bool operator==(const RemoteState& a, const RemoteState& b);

    // Throws RemoteCodingError (invalidValue) when a Double is not finite.
    nlohmann::json toJson() const;
    // Throws RemoteCodingError on the first fault; no partial value survives.
    static RemoteState fromJson(const nlohmann::json& value);

    static QString rawValue(Motion motion);
    static QString rawValue(StudioPhase phase);
    // The case whose raw value equals `raw` exactly (letter case counts).
    static std::optional<Motion> motionFromRawValue(const QString& raw);
    static std::optional<StudioPhase> studioPhaseFromRawValue(const QString& raw);
};
