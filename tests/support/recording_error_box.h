// The error box of the tests: records each message and, like a user reading it, can
// keep the event loop running before it returns.
#pragma once

#include "platform/application.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class RecordingErrorBox : public platform::ErrorBox {
public:
    // Records the message, runs onShow (if set), then keeps the loop running as set
    // below before it returns.
    void Show(const std::string& message) override;

    // Return at once (the default).
    void CloseAtOnce();
    // Keep the loop running for this long, as a user who reads for a while.
    void KeepOpenFor(int milliseconds);
    // Keep the loop running until done() holds, or at most deadlineMs.
    void KeepOpenUntil(std::function<bool()> done, int deadlineMs = 5000);

    std::vector<std::string> messages;
    std::function<void(const std::string& message)> onShow;
    int openNow = 0; // boxes open at this moment (nested ones count)

private:
    int openForMs_ = 0;
    std::function<bool()> until_;
    int deadlineMs_ = 0;
};

// Puts a recording box in place for the life of this object.
class ScopedRecordingBox : public RecordingErrorBox {
public:
    ScopedRecordingBox();
    ~ScopedRecordingBox() override;
};

// Runs the event loop until done() holds or deadlineMs passes; returns done(). Sleeps
// between events, never spins.
bool RunUntil(const std::function<bool()>& done, int deadlineMs = 5000);
// Runs the event loop for this long.
void RunFor(int milliseconds);

} // namespace testsupport
