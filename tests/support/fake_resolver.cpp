#include "tests/support/fake_resolver.h"

#include <QTimer>

namespace testsupport {

FakeResolver::FakeResolver() {
    platform::SetResolver(this);
}

FakeResolver::~FakeResolver() {
    platform::SetResolver(nullptr);
}

int FakeResolver::Lookup(const std::string& host, Done done) {
    asked.push_back(host);
    const int id = static_cast<int>(asked.size());
    if (stalls.count(host) == 0) {
        // Answers from the event loop, as a real lookup does, never from inside the call.
        QTimer::singleShot(0, &context_, [this, done, id] {
            if (cancelled_.count(id) == 0)
                done(error.empty() ? addresses : std::vector<std::string>{}, error);
        });
    }
    return id;
}

void FakeResolver::Cancel(int id) {
    ++cancels;
    cancelled_.insert(id);
}

} // namespace testsupport
