// Temporary files that a signal must not leave behind. The handler of SIGINT, SIGTERM
// and SIGHUP removes every temporary still listed, then dies of the signal as it would
// have without one. Only signals left at their default are taken over.
#pragma once

namespace base {

// Lists path; -1 when it cannot be (too long, or the list full), which only loses the
// clean-up after a signal.
int ListTemporary(const char* path) noexcept;
void UnlistTemporary(int slot) noexcept;

} // namespace base
