#pragma once

#include <stdexcept>

// What a key operation throws: a peer key that is not a raw X25519 key, or a failed agreement.
class RemoteSecurityError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
