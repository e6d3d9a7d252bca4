// What kanjicode says on standard error. A worker converting one of many files collects
// its messages and hands them over whole, so that those of two files never interleave.
#pragma once

#include "tools/kanjicode_failure.h"

#include <string>

namespace kanjicodetool {

// The failure that ended an input, with the hint for a usage error.
void Report(const Failure& failure);
// A remark on an input that was still written: it sets the exit status, unlike a Failure
// it ends nothing. Returns status.
int RemarkOn(const std::string& message, int status);

// While one lives, the messages of its thread go to it rather than to standard error.
class CollectedMessages {
public:
    CollectedMessages();
    ~CollectedMessages();
    CollectedMessages(const CollectedMessages&) = delete;
    CollectedMessages& operator=(const CollectedMessages&) = delete;
    // The lines collected so far, taken away.
    std::string Take();

private:
    std::string text_;
    std::string* outer_;
};

} // namespace kanjicodetool
