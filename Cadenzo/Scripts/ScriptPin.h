#pragma once

#include <QDateTime>
#include <QUuid>

#include <optional>

// The script chosen in advance to open for calls within a time window. Kept in the user
// defaults under "meeting.pin" as the bytes of one compact JSON object: "scriptID" (the
// upper-case hyphenated UUID), "start" and "end" (seconds since 2001-01-01 00:00:00 UTC).
struct ScriptPin {
    QUuid scriptID;
    QDateTime start;
    QDateTime end;

    // The stored pin; nothing when the key is absent or its data does not decode as a pin.
    static std::optional<ScriptPin> load();
    // Stores a pin; nothing removes the key, and so does a pin that cannot be encoded.
    static void save(const std::optional<ScriptPin>& pin);

    friend bool operator==(const ScriptPin&, const ScriptPin&) = default;
};
