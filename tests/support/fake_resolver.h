// A resolver for the tests: answers every host from a table, fails, or never answers,
// so that no test asks a real name server.
#pragma once

#include "platform/resolver.h"

#include <QObject>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

class FakeResolver : public platform::Resolver {
public:
    FakeResolver();           // puts itself in place
    ~FakeResolver() override; // and the system one back

    std::vector<std::string> addresses{"127.0.0.1"}; // the answer for every host
    std::string error;                               // when set, every lookup fails
    std::set<std::string> stalls;                    // hosts that get no answer at all
    std::vector<std::string> asked;                  // every host looked up
    int cancels = 0;

    int Lookup(const std::string& host, Done done) override;
    void Cancel(int id) override;

private:
    QObject context_;
    std::set<int> cancelled_;
};

} // namespace testsupport
