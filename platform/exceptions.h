// The exception classes of the platform layer. Every failure in the system is one of
// these, carrying a message in Shift_JIS, which the error box shows.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace platform {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

// A text that the integer conversion cannot take.
class EConvertError : public Exception {
    using Exception::Exception;
};

// The socket component's own errors: no address, a failed lookup or open, an error
// that the OnError handler left standing.
class ESocketError : public Exception {
    using Exception::Exception;
};

} // namespace platform
