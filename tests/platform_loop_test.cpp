// The event loop as the units see it: the timer, the application object's waits and its
// error box. Waits go through the loop with deadlines; a deadline is a bound on "did it
// happen by then", never a measure of speed.
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/timer.h"
#include "tests/support/recording_error_box.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::Application;
using platform::TTimer;
using testsupport::RunFor;
using testsupport::RunUntil;
using testsupport::ScopedRecordingBox;
using Strings = std::vector<std::string>;

const std::string timeoutSjis = "\x83\x5E\x83\x43\x83\x80\x83\x41\x83\x45\x83\x67"; // タイムアウト

TEST(Timer, NewTimerIsDisabledWithOneSecond) {
    TTimer timer;
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000);
}

struct SetCase {
    const char* what;
    std::function<void(TTimer&)> set;
    bool enabled; // Enabled() afterwards
    int ticks;    // at least this many come within 800 ms; 0: none at all
};

TEST(Timer, TicksAsSet) {
    const std::vector<SetCase> cases = {
        {"enabled: repeats",
         [](TTimer& t) {
             t.SetInterval(10);
             t.SetEnabled(true);
         },
         true, 3},
        {"interval set while disabled", [](TTimer& t) { t.SetInterval(10); }, false, 0},
        {"enabled, then disabled",
         [](TTimer& t) {
             t.SetInterval(10);
             t.SetEnabled(true);
             t.SetEnabled(false);
         },
         false, 0},
        {"interval 0",
         [](TTimer& t) {
             t.SetInterval(0);
             t.SetEnabled(true);
         },
         true, 0},
        {"interval 0 set while enabled",
         [](TTimer& t) {
             t.SetInterval(10);
             t.SetEnabled(true);
             t.SetInterval(0);
         },
         true, 0},
        {"interval set from 0 while enabled",
         [](TTimer& t) {
             t.SetInterval(0);
             t.SetEnabled(true);
             t.SetInterval(10);
         },
         true, 1},
        {"enabled at 1000 ms, then set to 10",
         [](TTimer& t) {
             t.SetEnabled(true);
             t.SetInterval(10);
         },
         true, 1},
    };
    for (const SetCase& c : cases) {
        TTimer timer;
        int ticks = 0;
        timer.OnTimer = [&ticks] { ++ticks; };
        c.set(timer);
        EXPECT_EQ(timer.Enabled(), c.enabled) << c.what;
        if (c.ticks > 0) {
            EXPECT_TRUE(RunUntil([&] { return ticks >= c.ticks; }, 800)) << c.what << ": " << ticks;
        } else {
            RunFor(100);
            EXPECT_EQ(ticks, 0) << c.what;
        }
    }
}

struct TouchCase {
    const char* what;
    std::function<void(TTimer&)> touch;
    bool restarts;
};

// An enabled timer of 300 ms is touched 150 ms into its countdown. Left running, it
// ticks about 150 ms after the touch; restarted, 250 ms or more after it.
TEST(Timer, CountdownRestartsOnlyOnARealChange) {
    using Clock = std::chrono::steady_clock;
    const std::vector<TouchCase> cases = {
        {"enabled again", [](TTimer& t) { t.SetEnabled(true); }, false},
        {"same interval", [](TTimer& t) { t.SetInterval(300); }, false},
        {"other interval", [](TTimer& t) { t.SetInterval(250); }, true},
        {"disabled and enabled",
         [](TTimer& t) {
             t.SetEnabled(false);
             t.SetEnabled(true);
         },
         true},
    };
    for (const TouchCase& c : cases) {
        TTimer timer;
        timer.SetInterval(300);
        bool ticked = false;
        Clock::time_point tickedAt;
        timer.OnTimer = [&] {
            if (!ticked) tickedAt = Clock::now();
            ticked = true;
        };
        timer.SetEnabled(true);
        RunFor(150);
        ASSERT_FALSE(ticked) << c.what << ": ticked before its interval";
        const Clock::time_point touchedAt = Clock::now();
        c.touch(timer);
        ASSERT_TRUE(RunUntil([&] { return ticked; }, 2000)) << c.what;
        const auto after = tickedAt - touchedAt;
        if (c.restarts)
            EXPECT_GE(after, std::chrono::milliseconds(220)) << c.what;
        else
            EXPECT_LT(after, std::chrono::milliseconds(220)) << c.what;
    }
}

struct DropCase {
    const char* what;
    std::function<void(std::unique_ptr<TTimer>&)> touch;
};

// Qt's own wait returns once the QTimer has fired, before the tick it posted is handled;
// that tick must not come after the timer is disabled, restarted or destroyed.
TEST(Timer, TickWaitingWhenTouchedIsDropped) {
    const std::vector<DropCase> cases = {
        {"disabled", [](std::unique_ptr<TTimer>& t) { t->SetEnabled(false); }},
        {"restarted", [](std::unique_ptr<TTimer>& t) { t->SetInterval(300); }},
        {"destroyed", [](std::unique_ptr<TTimer>& t) { t.reset(); }},
    };
    for (const DropCase& c : cases) {
        Application().ProcessMessages(); // nothing else left to wake the wait
        auto timer = std::make_unique<TTimer>();
        int ticks = 0;
        timer->OnTimer = [&ticks] { ++ticks; };
        timer->SetInterval(10);
        timer->SetEnabled(true);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const int before = ticks;
        c.touch(timer);
        RunFor(100);
        EXPECT_EQ(ticks, before) << c.what;
    }
}

struct ThrowCase {
    const char* what;
    std::function<void()> raise;
    std::string message;
};

TEST(Timer, WhatTheHandlerThrowsGoesToTheBoxAndTheLoopGoesOn) {
    const std::vector<ThrowCase> cases = {
        {"platform exception", [] { throw platform::Exception(timeoutSjis); }, timeoutSjis},
        {"standard exception", [] { throw std::runtime_error("bad"); }, "bad"},
        {"anything else", [] { throw 42; }, "unknown exception"},
    };
    for (const ThrowCase& c : cases) {
        ScopedRecordingBox box;
        TTimer timer;
        int ticks = 0;
        timer.OnTimer = [&] {
            if (++ticks == 1) c.raise();
        };
        timer.SetInterval(10);
        timer.SetEnabled(true);
        EXPECT_TRUE(RunUntil([&] { return ticks >= 3; }, 2000)) << c.what;
        EXPECT_EQ(box.messages, Strings{c.message}) << c.what;
    }
}

// The error box runs the loop: the same timer ticks again inside it, and a tick that
// disables the timer ends them, box still open.
TEST(Timer, TicksGoOnInsideTheBoxUntilDisabled) {
    ScopedRecordingBox box;
    box.KeepOpenFor(300);
    TTimer timer;
    std::vector<int> boxesOpenAtTick;
    timer.OnTimer = [&] {
        boxesOpenAtTick.push_back(box.openNow);
        if (boxesOpenAtTick.size() == 1) throw platform::Exception("open");
        if (boxesOpenAtTick.size() == 3) timer.SetEnabled(false);
    };
    timer.SetInterval(10);
    timer.SetEnabled(true);
    ASSERT_TRUE(RunUntil([&] { return !boxesOpenAtTick.empty() && box.openNow == 0; }, 5000));
    RunFor(50);
    EXPECT_EQ(boxesOpenAtTick, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(box.messages, Strings{"open"});
}

// Straight from its tick, and from a tick that comes inside the box an earlier tick of
// the same timer opened (that earlier tick is still running when the timer goes).
TEST(Timer, HandlerMayDestroyItsTimer) {
    for (const bool insideBox : {false, true}) {
        ScopedRecordingBox box;
        auto timer = std::make_unique<TTimer>();
        int ticks = 0;
        timer->OnTimer = [&] {
            if (++ticks == 1 && insideBox) throw platform::Exception("open");
            timer.reset();
        };
        box.KeepOpenUntil([&] { return timer == nullptr; }, 2000);
        timer->SetInterval(10);
        timer->SetEnabled(true);
        ASSERT_TRUE(RunUntil([&] { return timer == nullptr && box.openNow == 0; }, 2000))
            << "inside box: " << insideBox;
        RunFor(100);
        EXPECT_EQ(ticks, insideBox ? 2 : 1) << "inside box: " << insideBox;
    }
}

TEST(Application, ProcessMessagesHandlesWhatWaitsAndReturns) {
    // Fires only if a call slept until it.
    bool slept = false;
    QTimer sentinel;
    sentinel.setSingleShot(true);
    QObject::connect(&sentinel, &QTimer::timeout, [&slept] { slept = true; });
    sentinel.start(2000);

    bool delivered = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&delivered] { delivered = true; }, Qt::QueuedConnection);
    Application().ProcessMessages();
    EXPECT_TRUE(delivered);
    Application().ProcessMessages(); // nothing is waiting now
    EXPECT_FALSE(slept);
}

struct WakeCase {
    const char* what;
    std::function<void(bool& woken, TTimer& timer)> arm;
};

TEST(Application, WaitForMessagesWakesAndHandlesTheEvent) {
    const std::vector<WakeCase> cases = {
        {"posted event",
         [](bool& woken, TTimer&) {
             QMetaObject::invokeMethod(
                 QCoreApplication::instance(), [&woken] { woken = true; }, Qt::QueuedConnection);
         }},
        {"timer tick",
         [](bool& woken, TTimer& timer) {
             timer.OnTimer = [&woken] { woken = true; };
             timer.SetInterval(20);
             timer.SetEnabled(true);
         }},
    };
    for (const WakeCase& c : cases) {
        Application().ProcessMessages(); // nothing else left to wake it
        bool timedOut = false;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [&timedOut] { timedOut = true; });
        deadline.start(5000);
        bool woken = false;
        TTimer timer;
        c.arm(woken, timer);
        Application().WaitForMessages();
        EXPECT_TRUE(woken) << c.what;
        EXPECT_FALSE(timedOut) << c.what;
    }
}

TEST(Application, ExceptionsGoToTheInstalledBoxOrTheStandardOne) {
    {
        ScopedRecordingBox box;
        EXPECT_EQ(&Application().GetErrorBox(), &box);
        Application().HandleException(platform::EConvertError(timeoutSjis));
        EXPECT_EQ(box.messages, Strings{timeoutSjis});
    }
    EXPECT_NE(dynamic_cast<platform::StderrErrorBox*>(&Application().GetErrorBox()), nullptr);
    testing::internal::CaptureStderr();
    Application().HandleException(platform::Exception(timeoutSjis));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "タイムアウト\n");
}

} // namespace
