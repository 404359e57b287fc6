/*
 * Converts the RemoteState snapshot, with its cues and steps, to JSON and back, and compares
 * snapshots. Optional members are left out of the JSON when they have no value, while flags,
 * speed, lists and the studio phase are written every time and required on reading. The two enums
 * travel as names from tables indexed by enumerator. Reading fills a local state member by member,
 * and the first throw abandons it. A new member has to be added to the comparison, to toJson and
 * to fromJson alike.
 */
#include "CadenzoKit/RemoteState.h"

#include "CadenzoKit/RemoteJson.h"

#include <array>

using namespace RemoteJson;

namespace {

// Position i holds the name of enumerator i, so both tables must follow the order of their enums
// in the header. The names are what the JSON carries, so changing one changes the format.
constexpr std::array<const char*, 6> kMotionNames = {"closed", "paused", "countdown", "listening", "following", "steady"};
constexpr std::array<const char*, 6> kStudioPhaseNames = {"closed", "idle", "guiding", "countdown", "recording", "saving"};

// Searches the table from the front and turns the matching position into the enumerator. An
// unknown name gives no value, and the caller decides whether that is an error.
template <typename T, std::size_t N>
std::optional<T> fromName(const std::array<const char*, N>& names, const QString& raw) {
    for (std::size_t i = 0; i < N; ++i)
        if (raw == QLatin1String(names[i])) return static_cast<T>(i);
    return std::nullopt;
}

// Two absent texts are equal, but an absent text differs from an empty one. After the first line
// both sides are present or both are absent, so testing a alone is enough.
bool sameOptionalText(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || sameText(*a, *b);
}

// No value means no key at all, not a null.
void putOptionalText(Json& object, const char* key, const std::optional<QString>& text) {
    if (text) object[key] = writeString(*text);
}

// Only a missing value gives nullopt. A failure while reading a value that is there is not caught,
// so it ends the whole decode.
std::optional<QString> optionalText(const Json& object, const char* key) {
    if (const Json* value = optional(object, key)) return readString(*value);
    return std::nullopt;
}

std::optional<std::int64_t> optionalInt(const Json& object, const char* key) {
    if (const Json* value = optional(object, key)) return readInt(*value);
    return std::nullopt;
}

// Hands back the reference it was given, so the loops below walk the caller's JSON in place. The
// check matters because the JSON library also iterates over other types: a number would pass as
// one element and a null as an empty list. The key serves only the error text.
const Json& array(const Json& value, const char* key) {
    if (!value.is_array())
        throw RemoteCodingError(RemoteCodingError::Kind::typeMismatch,
                                std::string("Expected an array for \"") + key + "\", found " + value.type_name() + ".");
    return value;
}

// The strict form of fromName: an unknown name throws dataCorrupted. "Paused" fails for Motion
// because letter case counts.
template <typename T, std::size_t N>
T rawValueMember(const Json& value, const std::array<const char*, N>& names, const char* what) {
    const QString raw = readString(value);
    if (const auto found = fromName<T>(names, raw)) return *found;
    throw RemoteCodingError(RemoteCodingError::Kind::dataCorrupted,
                            std::string("Cannot initialize ") + what + " from invalid String value " + raw.toStdString());
}

}  // namespace

bool operator==(const RemoteState::Cue& a, const RemoteState::Cue& b) { return a.id == b.id && sameText(a.name, b.name); }

// A braced list whose elements are all pairs starting with a string becomes a JSON object, not an
// array.
Json RemoteState::Cue::toJson() const { return Json{{"id", id}, {"name", writeString(name)}}; }

RemoteState::Cue RemoteState::Cue::fromJson(const Json& value) {
    // Called for its check alone, before any member is looked up. Further keys in the object are
    // simply not read.
    object(value, "Cue");
    Cue cue;
    cue.id = readInt(required(value, "id"));
    cue.name = readString(required(value, "name"));
    return cue;
}

bool operator==(const RemoteState::Step& a, const RemoteState::Step& b) {
    return a.id == b.id && sameText(a.title, b.title) && a.takes == b.takes && a.hasStarredTake == b.hasStarredTake;
}

Json RemoteState::Step::toJson() const {
    return Json{{"id", id}, {"title", writeString(title)}, {"takes", takes}, {"hasStarredTake", hasStarredTake}};
}

RemoteState::Step RemoteState::Step::fromJson(const Json& value) {
    object(value, "Step");
    Step step;
    step.id = readInt(required(value, "id"));
    step.title = readString(required(value, "title"));
    step.takes = readInt(required(value, "takes"));
    step.hasStarredTake = readBool(required(value, "hasStarredTake"));
    return step;
}

// Written out because the optional texts must go through sameOptionalText. Speeds are compared
// exactly, without a tolerance, and lists must agree in order as well as content.
bool operator==(const RemoteState& a, const RemoteState& b) {
    return a.motion == b.motion && a.followsVoice == b.followsVoice && sameOptionalText(a.scriptTitle, b.scriptTitle) &&
           a.isVisible == b.isVisible && a.isPlaying == b.isPlaying && a.speed == b.speed && a.speedSteps == b.speedSteps &&
           sameOptionalText(a.currentLine, b.currentLine) && sameOptionalText(a.nextLine, b.nextLine) &&
           sameOptionalText(a.upcoming, b.upcoming) && a.cues == b.cues && a.currentCue == b.currentCue &&
           sameOptionalText(a.deckApp, b.deckApp) && a.slide == b.slide && a.slideCount == b.slideCount &&
           a.studio == b.studio && a.steps == b.steps && a.currentStep == b.currentStep;
}

Json RemoteState::toJson() const {
    // A default state yields seven keys: isVisible, isPlaying, speed, speedSteps, cues, studio and
    // steps.
    Json json = Json::object();
    if (motion) json["motion"] = rawValue(*motion).toStdString();
    if (followsVoice) json["followsVoice"] = *followsVoice;
    putOptionalText(json, "scriptTitle", scriptTitle);
    json["isVisible"] = isVisible;
    json["isPlaying"] = isPlaying;
    json["speed"] = writeDouble(speed);
    // Starts as an explicit array so that an empty list is written as []. A plain Json would be
    // null, which the array check in fromJson refuses.
    Json steps_ = Json::array();
    for (double step : speedSteps) steps_.push_back(writeDouble(step));
    json["speedSteps"] = std::move(steps_);
    putOptionalText(json, "currentLine", currentLine);
    putOptionalText(json, "nextLine", nextLine);
    putOptionalText(json, "upcoming", upcoming);
    Json cueList = Json::array();
    for (const Cue& cue : cues) cueList.push_back(cue.toJson());
    json["cues"] = std::move(cueList);
    if (currentCue) json["currentCue"] = *currentCue;
    putOptionalText(json, "deckApp", deckApp);
    if (slide) json["slide"] = *slide;
    if (slideCount) json["slideCount"] = *slideCount;
    json["studio"] = rawValue(studio).toStdString();
    Json stepList = Json::array();
    for (const Step& step : steps) stepList.push_back(step.toJson());
    json["steps"] = std::move(stepList);
    if (currentStep) json["currentStep"] = *currentStep;
    return json;
}

RemoteState RemoteState::fromJson(const Json& value) {
    object(value, "RemoteState");
    RemoteState state;
    // Motion may be missing, but a name that is present and unknown still throws; it is not
    // treated as absent.
    if (const Json* raw = optional(value, "motion")) state.motion = rawValueMember<Motion>(*raw, kMotionNames, "Motion");
    if (const Json* raw = optional(value, "followsVoice")) state.followsVoice = readBool(*raw);
    state.scriptTitle = optionalText(value, "scriptTitle");
    state.isVisible = readBool(required(value, "isVisible"));
    state.isPlaying = readBool(required(value, "isPlaying"));
    state.speed = readDouble(required(value, "speed"));
    // The lists of a new state are empty, so appending keeps exactly the elements of the JSON in
    // their order.
    for (const Json& step : array(required(value, "speedSteps"), "speedSteps")) state.speedSteps.append(readDouble(step));
    state.currentLine = optionalText(value, "currentLine");
    state.nextLine = optionalText(value, "nextLine");
    state.upcoming = optionalText(value, "upcoming");
    for (const Json& cue : array(required(value, "cues"), "cues")) state.cues.append(Cue::fromJson(cue));
    state.currentCue = optionalInt(value, "currentCue");
    state.deckApp = optionalText(value, "deckApp");
    state.slide = optionalInt(value, "slide");
    state.slideCount = optionalInt(value, "slideCount");
    // Unlike motion, the phase is required: toJson writes it even when the studio is closed.
    state.studio = rawValueMember<StudioPhase>(required(value, "studio"), kStudioPhaseNames, "StudioPhase");
    for (const Json& step : array(required(value, "steps"), "steps")) state.steps.append(Step::fromJson(step));
    state.currentStep = optionalInt(value, "currentStep");
    return state;
}

// The enumerator is used as an index without a range check, so it must be one of the six declared
// ones. Motion::following is 4 and gives "following".
QString RemoteState::rawValue(Motion motion) { return QLatin1String(kMotionNames[static_cast<std::size_t>(motion)]); }

QString RemoteState::rawValue(StudioPhase phase) { return QLatin1String(kStudioPhaseNames[static_cast<std::size_t>(phase)]); }

// Gives callers a lookup that does not throw: "paused" finds Motion::paused, while "PAUSED" finds
// nothing.
std::optional<RemoteState::Motion> RemoteState::motionFromRawValue(const QString& raw) {
    return fromName<Motion>(kMotionNames, raw);
}

std::optional<RemoteState::StudioPhase> RemoteState::studioPhaseFromRawValue(const QString& raw) {
    // The type and the table must belong together. "countdown" is in both tables, but at 2 for
    // Motion and at 3 for StudioPhase.
    return fromName<StudioPhase>(kStudioPhaseNames, raw);
}
