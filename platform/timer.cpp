#include "platform/timer.h"

#include "platform/application.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdint>

namespace platform {

// Qt never delivers a timer's event again while its previous one is still being
// handled, yet a handler may run the loop (the error box) in which the same timer must
// go on ticking. So the QTimer only posts each tick, to the application object, and the
// handler runs from that posted event. The QTimer is thus never on the call stack while
// a handler runs, and the timer can be destroyed outright from inside one.
struct TTimer::Impl {
    explicit Impl(TTimer& self) : owner(self) {
        timer.setTimerType(Qt::PreciseTimer); // never tick before the interval is up
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { PostTick(); });
    }

    ~Impl() { *alive = false; }

    // A fresh countdown, or none; ticks posted before it are dropped.
    void Restart() {
        ++generation;
        if (enabled && interval > 0)
            timer.start(interval);
        else
            timer.stop();
    }

    void PostTick() {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, live = alive, posted = generation] {
                if (*live && posted == generation) Tick();
            },
            Qt::QueuedConnection);
    }

    void Tick() {
        // A copy, so that the handler may reassign OnTimer or destroy the timer.
        const std::function<void()> handler = owner.OnTimer;
        if (handler) Dispatch(handler);
    }

    TTimer& owner;
    QTimer timer;
    // False once the timer is destroyed, for the ticks still posted.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool enabled = false;
    int interval = 1000;
    std::uint64_t generation = 0;
};

TTimer::TTimer() : impl_(std::make_unique<Impl>(*this)) {}

TTimer::~TTimer() = default;

bool TTimer::Enabled() const {
    return impl_->enabled;
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == impl_->enabled) return;
    impl_->enabled = enabled;
    impl_->Restart();
}

int TTimer::Interval() const {
    return impl_->interval;
}

void TTimer::SetInterval(int milliseconds) {
    if (milliseconds == impl_->interval) return;
    impl_->interval = milliseconds;
    if (impl_->enabled) impl_->Restart();
}

} // namespace platform
