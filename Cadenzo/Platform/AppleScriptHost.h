#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

// A value that a presentation program's script hands back: nothing, a truth value, a whole
// number, a real number, a text or a list of such values. Readers ask for the form they want
// and get none when the value cannot be read that way.
class AppleEventDescriptor {
public:
    using List = std::vector<AppleEventDescriptor>;

    AppleEventDescriptor() = default;
    static AppleEventDescriptor boolean(bool value) { return AppleEventDescriptor(value); }
    static AppleEventDescriptor integer(qint64 value) { return AppleEventDescriptor(value); }
    static AppleEventDescriptor real(double value) { return AppleEventDescriptor(value); }
    static AppleEventDescriptor text(const QString& value) { return AppleEventDescriptor(value); }
    static AppleEventDescriptor list(const List& items) { return AppleEventDescriptor(items); }

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    // The number of items of a list; 0 for any other value.
    int numberOfItems() const;
    // Item `index` of a list, counted from 1; none outside the list or for another value.
    std::optional<AppleEventDescriptor> item(int index) const;

    // A text as it is; a number in decimal; a truth value as "true" or "false".
    std::optional<QString> stringValue() const;
    // A whole number within 32 bits; a real number with a whole value within 32 bits; a text
    // holding such a number in decimal; a truth value as 1 or 0.
    std::optional<qint32> int32Value() const;
    // A truth value; the whole numbers 1 and 0; the texts "true" and "false".
    std::optional<bool> booleanValue() const;

    friend bool operator==(const AppleEventDescriptor&, const AppleEventDescriptor&) = default;

private:
    using Value = std::variant<std::monostate, bool, qint64, double, QString, List>;
    explicit AppleEventDescriptor(Value value) : m_value(std::move(value)) {}

    Value m_value;
};

// What the script system reports of a failed run. Either value may be missing or of another
// type than expected (a number that is no whole number, a message that is no text); the
// reader decides what to make of that.
struct AppleScriptErrorInfo {
    QVariant number;   // the error number
    QVariant message;  // the text describing the failure
};

// One script made from a source text, ready to be run again and again. A script is used from
// one thread at a time.
class HostedScript {
public:
    using Outcome = std::variant<AppleEventDescriptor, AppleScriptErrorInfo>;

    virtual ~HostedScript() = default;
    // Runs the script to its end and returns its result or what went wrong. Blocks.
    virtual Outcome execute() = 0;
};

// The system's script service for talking to presentation programs. Used from one worker
// thread at a time.
class AppleScriptHost {
public:
    virtual ~AppleScriptHost() = default;
    // A script made from `source`; none when the system cannot make one.
    virtual std::unique_ptr<HostedScript> makeScript(const QString& source) = 0;
};

// Linux has no AppleScript and runs neither PowerPoint nor Keynote: every script made here
// fails the way a script to a program that is not running fails (error -600), so a caller
// that asks anyway learns that the program does not run.
std::shared_ptr<AppleScriptHost> makeSystemAppleScriptHost();
