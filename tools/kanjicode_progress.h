// A progress bar on standard error, for a run over many files; drawn only where standard
// error is a terminal, so that a log or a pipe gets none of it.
#pragma once

#include <chrono>
#include <cstdint>

namespace kanjicodetool {

class Progress {
public:
    // shown: wanted at all (not with -q); it is drawn only on a terminal besides.
    Progress(std::uint64_t total, bool shown);
    ~Progress() { Clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Takes the bar away, before other text goes to standard error.
    void Clear();
    // done files of the total; redrawn at most ten times a second, and at the last.
    void Draw(std::uint64_t done);

private:
    std::uint64_t total_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

} // namespace kanjicodetool
