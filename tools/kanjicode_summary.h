// The counts of a run over many files, and the line that sums them up.
#pragma once

#include "tools/kanjicode_convert.h"

#include <array>
#include <cstdint>
#include <string>

namespace kanjicodetool {

class Summary {
public:
    void Add(const FileOutcome& outcome);
    // Directories the walk could not read.
    void AddFailed(std::uint64_t n) { fates_[static_cast<std::size_t>(Fate::Failed)] += n; }
    std::uint64_t Files() const { return files_; }
    // "12 files: 10 EUC-JP, 2 binary; 10 converted, 0 already UTF-8, 2 skipped (2 binary,
    // 0 undecided), 0 failed", with what the walk left aside after it.
    std::string Line(const Command& command, std::uint64_t notRegular) const;

private:
    std::uint64_t files_ = 0;
    std::array<std::uint64_t, 14> codes_{};
    std::array<std::uint64_t, 5> fates_{};
};

} // namespace kanjicodetool
