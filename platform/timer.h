#pragma once

#include <functional>
#include <memory>

namespace platform {

// A timer on the event loop, with one handler. Enabling a disabled timer starts a fresh
// countdown of its interval; enabling an enabled one, or setting the interval it
// already has, changes nothing; setting another interval on an enabled timer restarts
// the countdown with it, on a disabled one only stores it. An interval of 0 never
// fires. A new timer is disabled, with an interval of 1000 ms. Each tick runs the
// handler through Dispatch; the timer may be disabled or destroyed from inside it.
class TTimer {
public:
    TTimer();
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    bool Enabled() const;
    void SetEnabled(bool enabled);
    int Interval() const;
    void SetInterval(int milliseconds);
    std::function<void()> OnTimer;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
