#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Name lookup behind the client socket. The system one asks Qt's host lookup; tests put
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

// The resolver new lookups go through; not owned. nullptr restores the system one.
void SetResolver(Resolver* resolver);
Resolver& CurrentResolver();

} // namespace platform
