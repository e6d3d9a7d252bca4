#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Name lookup behind the client socket. The system one asks the C library; tests put
// their own in place, so that a lookup can fail or stall without asking any server.
class Resolver {
public:
    // The numeric addresses (IPv4 or IPv6 text) found for a host, in the order to try
    // them; empty with a message in error when the lookup failed.
    using Done = std::function<void(std::vector<std::string> addresses, std::string error)>;

    virtual ~Resolver() = default;
    // Starts a lookup and returns an id for Cancel. done runs later, from the event loop,
    // never from inside this call, and at most once.
    virtual int Lookup(const std::string& host, Done done) = 0;
    // done will not run for this lookup.
    virtual void Cancel(int id) = 0;
};

// Runs a blocking lookup on a thread of its own for each name, so that a name server
// that never answers holds up nothing: Cancel forgets the lookup at once, the resolver
// may go while lookups still run, and each thread, left to end alone, frees what it
// holds. A numeric address comes back from the event loop without a thread.
class ThreadedResolver : public Resolver {
public:
    // The addresses for host, or none with error set; called on the lookup's thread.
    using Blocking =
        std::function<std::vector<std::string>(const std::string& host, std::string& error)>;
    // getaddrinfo, with names beyond ASCII in their ASCII form first.
    static std::vector<std::string> SystemLookup(const std::string& host, std::string& error);

    explicit ThreadedResolver(Blocking blocking = SystemLookup);
    ~ThreadedResolver() override;
    ThreadedResolver(const ThreadedResolver&) = delete;
    ThreadedResolver& operator=(const ThreadedResolver&) = delete;

    int Lookup(const std::string& host, Done done) override;
    void Cancel(int id) override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The resolver new lookups go through; not owned. nullptr restores the system one.
void SetResolver(Resolver* resolver);
Resolver& CurrentResolver();

} // namespace platform
