// Advice for large buffers, shared by the receive buffer, the line-end pass and the
// converters' output. Header-only: the kanji code unit links nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace base {

// Asks for huge pages under a large buffer not yet touched: its first touch then costs
// a few hundred page faults instead of tens of thousands. Only advice, and only where
// the system has it; the part of the buffer outside whole 2 MiB pages is left alone.
inline void AdviseHugePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + size) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

// Gives the whole pages of [begin, end) back to the system, for a large buffer whose
// front has been read and will not be read again: while its contents are copied into
// a bigger one, the two then never take their full size together. The pages read as
// zeros if touched again. Returns where the pages given back end (begin rounded down
// where none was), to pass as the next call's begin.
inline char* ReleasePages(char* begin, char* end) {
#ifdef MADV_DONTNEED
    constexpr std::uintptr_t kPage = 4096;
    const auto from = (reinterpret_cast<std::uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(end) & ~(kPage - 1);
    if (to <= from) return begin;
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    return begin + (to - reinterpret_cast<std::uintptr_t>(begin));
#else
    (void)end;
    return begin;
#endif
}

} // namespace base
