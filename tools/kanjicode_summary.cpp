/*
 * Counts each file's outcome by kanji code and by fate, then renders those counts as one summary
 * line. Add must run for every file before Line reads the arrays.
 */
#include "tools/kanjicode_summary.h"

#include <cstddef>

namespace kanjicodetool {

void Summary::Add(const FileOutcome& outcome) {
    ++files_;
    // A failed file, or one whose code is outside the 14 code slots, is counted only by fate, so
    // the code counts can sum to less than files_.
    if (outcome.fate != Fate::Failed && outcome.code >= 0 &&
        outcome.code < static_cast<int>(codes_.size()))
        ++codes_[static_cast<std::size_t>(outcome.code)];
    ++fates_[static_cast<std::size_t>(outcome.fate)];
}

std::string Summary::Line(const Command& command, std::uint64_t notRegular) const {
    const auto n = [this](Fate f) { return std::to_string(fates_[static_cast<std::size_t>(f)]); };
    std::string line = std::to_string(files_) + (files_ == 1 ? " file" : " files");
    const char* separator = ": ";
    // Codes with no files are left out. The separator is ": " before the first listed code and ",
    // " before each later one, giving "12 files: 10 EUC-JP, 2 ...".
    for (std::size_t code = 0; code < codes_.size(); ++code)
        if (codes_[code] != 0) {
            line.append(separator)
                .append(std::to_string(codes_[code]))
                .append(" ")
                .append(CodeName(static_cast<int>(code)));
            separator = ", ";
        }
    // Binary and undecided files add up to the skipped figure: 2 binary and 0 undecided give "2
    // skipped (2 binary, 0 undecided)".
    const std::uint64_t skipped = fates_[static_cast<std::size_t>(Fate::Binary)] +
                                  fates_[static_cast<std::size_t>(Fate::Undecided)];
    line.append("; ")
        .append(n(Fate::Converted))
        .append(command.dryRun ? " to convert, " : " converted, ")
        .append(n(Fate::Already))
        .append(" already ")
        .append(CodeName(command.target))
        .append(", ")
        .append(std::to_string(skipped))
        .append(" skipped (")
        .append(n(Fate::Binary))
        .append(" binary, ")
        .append(n(Fate::Undecided))
        .append(" undecided), ")
        .append(n(Fate::Failed))
        .append(" failed");
    // This tail appears only when the walk passed over entries that are not regular files.
    if (notRegular != 0)
        line.append("; ")
            .append(std::to_string(notRegular))
            .append(notRegular == 1 ? " symbolic link or special file"
                                    : " symbolic links or special files")
            .append(" not followed");
    return line;
}

} // namespace kanjicodetool
