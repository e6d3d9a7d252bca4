/*
 * Keeps a fixed table of temporary paths, which a handler for SIGINT, SIGTERM and SIGHUP unlinks
 * before raising the signal again with its default action. The first ListTemporary installs that
 * handler once, for each of those signals still at its default. Listing copies the path into a
 * free slot under a mutex, then marks the slot used with a release store; the handler's acquire
 * load pairs with that store.
 */
#include "base/temporary_cleanup.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <limits.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace base {
namespace {

// Fixed storage, so that the handler reads nothing that is freed under it.
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};
std::array<Slot, 64> slots;
std::mutex claiming; // between threads; the handler only reads
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveListedAndDie(int signal) {
    for (Slot& slot : slots)
        if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
    // Dies here, not after the handler returns into what it interrupted.
    std::signal(signal, SIG_DFL);
    sigset_t self;
    ::sigemptyset(&self);
    ::sigaddset(&self, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &self, nullptr);
    std::raise(signal);
}

void TakeOverSignals() {
    for (const int signal : kSignals) {
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
        struct sigaction mine {};
        mine.sa_handler = RemoveListedAndDie;
        ::sigemptyset(&mine.sa_mask);
        // All three signals are masked while the handler runs, so a second one cannot interrupt
        // the unlinking.
        for (const int other : kSignals)
            ::sigaddset(&mine.sa_mask, other);
        ::sigaction(signal, &mine, nullptr);
    }
}

} // namespace

int ListTemporary(const char* path) noexcept {
    static std::once_flag once;
    std::call_once(once, TakeOverSignals);
    const std::size_t length = std::strlen(path);
    if (length >= PATH_MAX) return -1;
    const std::lock_guard lock(claiming);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].used.load(std::memory_order_relaxed)) continue;
        std::memcpy(slots[i].path, path, length + 1);
        slots[i].used.store(true, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void UnlistTemporary(int slot) noexcept {
    if (slot < 0) return;
    const std::lock_guard lock(claiming);
    slots[static_cast<std::size_t>(slot)].used.store(false, std::memory_order_release);
}

} // namespace base
