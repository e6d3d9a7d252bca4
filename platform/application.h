// The application object: the one event loop (Qt's, on the one thread) as the units
// see it, and the error box in which every event's uncaught exception ends up.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

// Shows one message (Shift_JIS) and returns when the user has dismissed it. A box is
// modal the way the window's is: while it is open the event loop keeps running, so
// socket events and timer ticks go on being handled inside Show.
class ErrorBox {
public:
    virtual ~ErrorBox() = default;
    virtual void Show(const std::string& message) = 0;
};

// Writes each message to standard error as UTF-8: the command-line programs' box.
class StderrErrorBox : public ErrorBox {
public:
    void Show(const std::string& message) override;
};

class TApplication {
public:
    // Handles every event that is waiting, then returns; never waits.
    void ProcessMessages();
    // Sleeps until at least one event arrives, then handles what is waiting. Uses no CPU
    // while nothing happens.
    void WaitForMessages();
    // Shows the exception's message in the error box (a standard exception's what()).
    void HandleException(const std::exception& e);
    // The box HandleException uses; not owned. nullptr restores the standard error box.
    void SetErrorBox(ErrorBox* box);
    ErrorBox& GetErrorBox();
};

// The process's application object. Qt's application object (QCoreApplication or
// QApplication) must exist while it is used.
TApplication& Application();

// Called before the window's QApplication is made: where XDG_RUNTIME_DIR is unset or
// empty, points it at a private folder (mode 0700, this user's) under TMPDIR or /tmp,
// so that Qt finds one instead of warning on every start. A name taken by another user,
// or by anything but this user's folder, is passed over for a new folder of its own.
// Leaves the variable alone where it is set, and where no folder can be made.
void UsePrivateRuntimeDirectory();

// The event loop's owner in a program without a window, made first thing in main and
// kept to its end: the command-line programs create no Qt object themselves. Reserves
// the standard descriptors first (base/descriptors.h).
class ConsoleApplication {
public:
    // argc and argv must outlive the object, as Qt keeps them.
    ConsoleApplication(int& argc, char** argv);
    ~ConsoleApplication();
    ConsoleApplication(const ConsoleApplication&) = delete;
    ConsoleApplication& operator=(const ConsoleApplication&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Runs handler as the dispatch of one event: whatever it throws goes to
// Application().HandleException and no further. Every event the layer delivers from
// the event loop runs through here.
template <class Handler> void Dispatch(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& e) {
        Application().HandleException(e);
    } catch (...) {
        Application().HandleException(std::runtime_error("unknown exception"));
    }
}

} // namespace platform
