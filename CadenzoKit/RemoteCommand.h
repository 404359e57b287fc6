/*
 * Holds one command as a variant of small structs, so a command has exactly one case and carries
 * only that case's values. The variant's index serves as the kind, which ties the order of the
 * enumerators to the order of the alternatives. A caller builds a command from a payload struct,
 * switches on kind() and fetches the values with as<T>(); toJson() and fromJson() carry it over
 * the wire.
 */
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <variant>

// One command of a remote, as the phone sends it inside a `command` message. Each case is a
// small struct; `kind()` names the case for a switch, `as<T>()` reads its payload.
class RemoteCommand {
public:
    // Cases without values are still separate types, since the variant tells them apart by type;
    // two objects of one such type are always equal.
    struct TogglePlay { friend bool operator==(TogglePlay, TogglePlay) = default; };
    struct Play { friend bool operator==(Play, Play) = default; };
    struct Pause { friend bool operator==(Pause, Pause) = default; };
    struct Faster { friend bool operator==(Faster, Faster) = default; };
    struct Slower { friend bool operator==(Slower, Slower) = default; };
    // Compared as a plain double, so a NaN speed is not equal to itself. No range is enforced
    // here.
    struct SetSpeed { double speed = 1.0; friend bool operator==(const SetSpeed&, const SetSpeed&) = default; };
    struct BackOneLine { friend bool operator==(BackOneLine, BackOneLine) = default; };
    struct NextCue { friend bool operator==(NextCue, NextCue) = default; };
    struct PreviousCue { friend bool operator==(PreviousCue, PreviousCue) = default; };
    // As wide as the result of readInt(); whether such a cue exists is for the receiver to check.
    struct GoToCue { std::int64_t cue = 0; friend bool operator==(const GoToCue&, const GoToCue&) = default; };
    struct Scroll { double lines = 0; friend bool operator==(const Scroll&, const Scroll&) = default; };
    struct HoldSlow { bool on = false; friend bool operator==(const HoldSlow&, const HoldSlow&) = default; };
    struct ShowPrompter { friend bool operator==(ShowPrompter, ShowPrompter) = default; };
    struct HidePrompter { friend bool operator==(HidePrompter, HidePrompter) = default; };
    struct SetFollowsVoice { bool on = false; friend bool operator==(const SetFollowsVoice&, const SetFollowsVoice&) = default; };
    struct NextSlide { friend bool operator==(NextSlide, NextSlide) = default; };
    struct PreviousSlide { friend bool operator==(PreviousSlide, PreviousSlide) = default; };
    struct StudioRecord { friend bool operator==(StudioRecord, StudioRecord) = default; };
    struct StudioStop { friend bool operator==(StudioStop, StudioStop) = default; };
    struct StudioSelectStep { std::int64_t step = 0; friend bool operator==(const StudioSelectStep&, const StudioSelectStep&) = default; };
    struct RequestScript { friend bool operator==(RequestScript, RequestScript) = default; };
    // Its comparison is written out, not defaulted, because title and body are compared as Unicode
    // text and not code unit by code unit.
    struct EditScript {
        QString title;
        QString body;
        friend bool operator==(const EditScript& a, const EditScript& b);
    };

    // In the order of the cases; `kind()` is the index of the payload's alternative.
    enum class Kind {
        // Must follow the order of Payload: setSpeed is 5 here and SetSpeed is alternative 5
        // there.
        togglePlay, play, pause, faster, slower, setSpeed, backOneLine, nextCue, previousCue, goToCue, scroll,
        holdSlow, showPrompter, hidePrompter, setFollowsVoice, nextSlide, previousSlide, studioRecord, studioStop,
        studioSelectStep, requestScript, editScript,
    };
    // Raise it with each new case. RemoteCommand.cpp checks it at compile time against the names
    // and the variant, but not against the enumerators above.
    static constexpr int kCaseCount = 22;

    using Payload = std::variant<TogglePlay, Play, Pause, Faster, Slower, SetSpeed, BackOneLine, NextCue, PreviousCue,
                                 GoToCue, Scroll, HoldSlow, ShowPrompter, HidePrompter, SetFollowsVoice, NextSlide,
                                 PreviousSlide, StudioRecord, StudioStop, StudioSelectStep, RequestScript, EditScript>;

    RemoteCommand() = default;  // togglePlay
    // Implicit, so a function returning a RemoteCommand can simply return SetSpeed{2}. The
    // constraint keeps this constructor from taking a non-const RemoteCommand, for which it would
    // otherwise be a better match than the copy constructor.
    template <typename T, typename = std::enable_if_t<std::is_constructible_v<Payload, T&&>>>
    RemoteCommand(T&& payload) : m_payload(std::forward<T>(payload)) {}

    Kind kind() const { return static_cast<Kind>(m_payload.index()); }
    const Payload& payload() const { return m_payload; }
    // Null when the command holds another case. The pointer leads into this command, so it must
    // not outlive it or be kept across an assignment.
    template <typename T> const T* as() const { return std::get_if<T>(&m_payload); }

    // The case's key in JSON, e.g. "setSpeed".
    static const char* caseName(Kind kind);

    // The variant compares the index first, so different cases are never equal, and then the
    // payloads.
    friend bool operator==(const RemoteCommand& a, const RemoteCommand& b) { return a.m_payload == b.m_payload; }

    // Throws RemoteCodingError (invalidValue) when a Double is not finite.
    nlohmann::json toJson() const;
    // Throws RemoteCodingError on the first fault.
    static RemoteCommand fromJson(const nlohmann::json& value);

private:
    Payload m_payload;
};
