#include "tests/support/recording_error_box.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <utility>

namespace testsupport {

namespace {

// A modal box's own loop, as QDialog::exec runs it: a nested QEventLoop. done() is
// checked each time the loop is about to sleep, that is after every batch of events.
void RunNestedLoop(const std::function<bool()>& done, int deadlineMs) {
    if (done()) return;
    QEventLoop loop;
    QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &loop, [&loop, &done] {
                         if (done()) loop.quit();
                     });
    loop.exec();
}

} // namespace

void RecordingErrorBox::Show(const std::string& message) {
    messages.push_back(message);
    ++openNow;
    struct Close {
        int& openNow;
        ~Close() { --openNow; }
    } close{openNow};

    if (onShow) onShow(message);
    // Copies: a nested box may be given another mode while this one is open.
    const std::function<bool()> until = until_;
    if (until)
        RunNestedLoop(until, deadlineMs_);
    else if (openForMs_ > 0)
        RunNestedLoop([] { return false; }, openForMs_);
}

void RecordingErrorBox::CloseAtOnce() {
    openForMs_ = 0;
    until_ = nullptr;
}

void RecordingErrorBox::KeepOpenFor(int milliseconds) {
    openForMs_ = milliseconds;
    until_ = nullptr;
}

void RecordingErrorBox::KeepOpenUntil(std::function<bool()> done, int deadlineMs) {
    openForMs_ = 0;
    until_ = std::move(done);
    deadlineMs_ = deadlineMs;
}

ScopedRecordingBox::ScopedRecordingBox() {
    platform::Application().SetErrorBox(this);
}

ScopedRecordingBox::~ScopedRecordingBox() {
    platform::Application().SetErrorBox(nullptr);
}

// The way the units wait: WaitForMessages until their condition holds, woken by the
// deadline timer at the latest.
bool RunUntil(const std::function<bool()>& done, int deadlineMs) {
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&expired] { expired = true; });
    deadline.start(deadlineMs);
    while (!done() && !expired)
        platform::Application().WaitForMessages();
    return done();
}

void RunFor(int milliseconds) {
    RunUntil([] { return false; }, milliseconds);
}

} // namespace testsupport
