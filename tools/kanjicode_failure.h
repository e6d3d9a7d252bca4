// The errors that end one input's conversion (or the program) with a message and an
// exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace kanjicodetool {

// Ends the input (or the program) with its message and exit status; usage errors add a hint.
class Failure : public std::runtime_error {
public:
    Failure(const std::string& message, int status, bool usage = false)
        : std::runtime_error(message), status_(status), usage_(usage) {}
    int Status() const { return status_; }
    bool Usage() const { return usage_; }

private:
    int status_;
    bool usage_;
};

// A write error ends the program: no later input could be written either.
class WriteFailure : public Failure {
public:
    using Failure::Failure;
};

} // namespace kanjicodetool
