/*
 * Resolves host names without blocking the event loop. Each lookup's callback waits by id in a map
 * touched only on the loop's thread. Numeric hosts are answered by a zero-delay timer; other names
 * go to a detached thread that runs the blocking function and posts its answer to a QObject
 * guarded by a mutex. The destructor deletes that QObject, so later answers are dropped.
 */
#include "platform/resolver.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <mutex>
#include <netdb.h>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace platform {

namespace {

// Text that parses as an IPv4 or IPv6 address needs no lookup; the buffer holds either form.
bool IsNumeric(const std::string& host) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

struct AddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

} // namespace

// What the lookup threads share with the resolver: they post their answers through it
// while it lives, and drop them once it has gone.
struct ThreadedResolver::Impl {
    Blocking blocking;
    std::mutex mutex;
    QObject* context = nullptr; // the loop's side; nullptr once the resolver has gone
    int lastId = 0;
    std::unordered_map<int, Done> pending; // the loop's thread only

    // The entry is erased before done runs, so a second answer for the id finds nothing and done
    // may call Lookup or Cancel.
    void Finish(int id, std::vector<std::string> addresses, const std::string& error) {
        const auto it = pending.find(id);
        if (it == pending.end()) return; // cancelled
        Done done = std::move(it->second);
        pending.erase(it);
        done(std::move(addresses), error);
    }
};

std::vector<std::string> ThreadedResolver::SystemLookup(const std::string& host,
                                                        std::string& error) {
    std::string name = host;
    // A byte with the high bit set marks a name beyond ASCII; an empty result from QUrl::toAce
    // means it could not be converted.
    if (std::any_of(host.begin(), host.end(), [](char c) { return (c & 0x80) != 0; })) {
        name = QUrl::toAce(QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size())))
                   .toStdString();
        if (name.empty()) {
            error = "Invalid hostname";
            return {};
        }
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    // Frees the list on every return path; a null list never reaches freeaddrinfo.
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    if (rc != 0) {
        error = rc == EAI_NONAME || rc == EAI_FAIL || rc == EAI_NODATA ? "Host not found"
                                                                       : gai_strerror(rc);
        return {};
    }
    std::vector<std::string> addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* bytes = nullptr;
        if (a->ai_family == AF_INET)
            bytes = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        else if (a->ai_family == AF_INET6)
            bytes = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
        if (bytes == nullptr || inet_ntop(a->ai_family, bytes, text, sizeof text) == nullptr)
            continue;
        // The same address can come back more than once; only its first place in the order is
        // kept.
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back(text);
    }
    if (addresses.empty()) error = "Host not found";
    return addresses;
}

ThreadedResolver::ThreadedResolver(Blocking blocking) : impl_(std::make_shared<Impl>()) {
    impl_->blocking = std::move(blocking);
    impl_->context = new QObject;
}

ThreadedResolver::~ThreadedResolver() {
    QObject* context = nullptr;
    {
        const std::lock_guard lock(impl_->mutex);
        context = std::exchange(impl_->context, nullptr);
    }
    delete context; // answers posted to it and not yet delivered go with it
}

int ThreadedResolver::Lookup(const std::string& host, Done done) {
    const int id = ++impl_->lastId;
    impl_->pending.emplace(id, std::move(done));
    // The raw pointer is enough: deliver only runs from events queued on the context, and those go
    // with the context before this resolver lets go of Impl.
    const auto deliver = [impl = impl_.get(), id](std::vector<std::string> addresses,
                                                  std::string error) {
        impl->Finish(id, std::move(addresses), error);
    };
    if (IsNumeric(host)) {
        // A zero timer keeps done out of this call, as Resolver requires.
        QTimer::singleShot(0, impl_->context, [deliver, host] { deliver({host}, {}); });
        return id;
    }
    try {
        // The thread shares Impl, so the mutex and context it reads outlive the resolver.
        std::thread([impl = impl_, host, deliver] {
            std::string error;
            std::vector<std::string> addresses = impl->blocking(host, error);
            // The lock stays held while posting, so the destructor cannot delete the context
            // between the null check and the queued call.
            const std::lock_guard lock(impl->mutex);
            if (impl->context == nullptr) return;
            QMetaObject::invokeMethod(
                impl->context,
                [deliver, addresses = std::move(addresses), error]() mutable {
                    deliver(std::move(addresses), error);
                },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error& e) {
        QTimer::singleShot(0, impl_->context, [deliver, what = std::string(e.what())] {
            deliver({}, "cannot start the lookup: " + what);
        });
    }
    return id;
}

void ThreadedResolver::Cancel(int id) {
    // The thread keeps running; its answer finds no entry in Finish and is dropped.
    impl_->pending.erase(id);
}

namespace {

Resolver* current = nullptr;

} // namespace

void SetResolver(Resolver* resolver) {
    current = resolver;
}

Resolver& CurrentResolver() {
    // Built on first use, and used whenever no resolver has been set.
    static ThreadedResolver system;
    return current != nullptr ? *current : system;
}

} // namespace platform
