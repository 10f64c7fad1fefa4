#pragma once
// Raised by every part of the daemon that cannot do its job; what() is the
// whole message, with its cause, ready to be shown.

#include <stdexcept>

class GuardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
