#pragma once

#include <stdexcept>
#include <string>

// Why a remote value could not be read from JSON or written as a frame. Reading never yields
// a partial value: the first fault throws one of these and the whole value is discarded.
class RemoteCodingError : public std::runtime_error {
public:
    enum class Kind {
        typeMismatch,   // a JSON value of the wrong kind, or not exactly one case key
        keyNotFound,    // a required member is missing
        valueNotFound,  // a required member is null
        dataCorrupted,  // not JSON at all, a number out of range, bad Base64, an unknown raw value
        invalidValue,   // writing: a Double that is infinite or NaN
        tooLarge,       // writing: the body would exceed the frame bound
    };

    RemoteCodingError(Kind kind, const std::string& description) : std::runtime_error(description), m_kind(kind) {}

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
