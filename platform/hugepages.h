// Advice for large buffers, shared by the receive buffer and the converters' output.
// Header-only, so that the kanji code unit, which links nothing of the platform, can
// use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace platform {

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

} // namespace platform
