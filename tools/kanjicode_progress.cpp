/*
 * Draws a 30-cell bar of files done on standard error. It appears only when wanted, when there are
 * more than one file and when standard error is a terminal. Clear erases the line with a carriage
 * return and an erase-to-end escape.
 */
#include "tools/kanjicode_progress.h"

#include "base/descriptors.h"

#include <string>
#include <unistd.h>

namespace kanjicodetool {

Progress::Progress(std::uint64_t total, bool shown)
    : total_(total), shown_(shown && total > 1 && ::isatty(STDERR_FILENO) == 1) {}

void Progress::Clear() {
    if (!drawn_) return;
    drawn_ = false;
    (void)base::WriteAll(STDERR_FILENO, "\r\x1B[K");
}

void Progress::Draw(std::uint64_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // The final count always draws; otherwise redraws come at least 100 ms apart.
    if (drawn_ && done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    constexpr std::uint64_t kWidth = 30;
    // For example, 7 of 20 done gives 7*30/20 = 10 '#' and 20 '.'.
    const std::uint64_t filled = total_ == 0 ? kWidth : done * kWidth / total_;
    std::string bar = "\rkanjicode: [";
    bar.append(filled, '#').append(kWidth - filled, '.').append("] ");
    bar.append(std::to_string(done)).append("/").append(std::to_string(total_)).append(" files");
    // Clear erases only if this write succeeded.
    drawn_ = base::WriteAll(STDERR_FILENO, bar);
}

} // namespace kanjicodetool
