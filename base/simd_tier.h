// The one choice of SIMD tier for every unit's kernels: the highest the processor has, or
// the one TORVANE_SIMD names (scalar, sse4, avx2, avx512 on x86; scalar, neon on arm64)
// where the processor has it. Each kernel family keeps a table indexed by the tier (see
// encoding/simd_dispatch.h); tests and benchmarks switch tiers with UseSimdTier.
//
// On x86 the scalar tier still has SSE2, which every x86-64 processor has: the 16-byte
// block paths are compiled in, only the paths chosen at run time are left out.
// Header-only: the kanji code unit links nothing.
#pragma once

#include "base/cpu_features.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

namespace base {

enum class SimdTier { Scalar, Sse4, Avx2, Avx512, Neon };
inline constexpr std::size_t kSimdTiers = 5;

inline constexpr std::string_view SimdTierName(SimdTier tier) {
    constexpr std::array<std::string_view, kSimdTiers> kNames = {"scalar", "sse4", "avx2", "avx512",
                                                                 "neon"};
    return kNames[static_cast<std::size_t>(tier)];
}

// The tiers of this architecture, narrowest first.
inline std::span<const SimdTier> ArchitectureSimdTiers() {
#if defined(__x86_64__) || defined(__i386__)
    static constexpr SimdTier kTiers[] = {SimdTier::Scalar, SimdTier::Sse4, SimdTier::Avx2,
                                          SimdTier::Avx512};
#elif defined(__aarch64__)
    static constexpr SimdTier kTiers[] = {SimdTier::Scalar, SimdTier::Neon};
#else
    static constexpr SimdTier kTiers[] = {SimdTier::Scalar};
#endif
    return kTiers;
}

inline bool ProcessorHas(SimdTier tier) {
    switch (tier) {
    case SimdTier::Scalar: return true;
#if defined(__x86_64__) || defined(__i386__)
    case SimdTier::Sse4: __builtin_cpu_init(); return __builtin_cpu_supports("sse4.2") != 0;
    case SimdTier::Avx2: return HasAvx2();
    case SimdTier::Avx512: return HasAvx512();
#elif defined(__aarch64__)
    case SimdTier::Neon: return true; // every arm64 processor has it
#endif
    default: return false;
    }
}

inline std::optional<SimdTier> SimdTierFromName(std::string_view name) {
    for (const SimdTier tier : ArchitectureSimdTiers())
        if (SimdTierName(tier) == name) return tier;
    return std::nullopt;
}

// The highest tier the processor has, or TORVANE_SIMD's where the processor has that one.
inline SimdTier DefaultSimdTier() {
    if (const char* wanted = std::getenv("TORVANE_SIMD"))
        if (const std::optional<SimdTier> tier = SimdTierFromName(wanted);
            tier && ProcessorHas(*tier))
            return *tier;
    SimdTier best = SimdTier::Scalar;
    for (const SimdTier tier : ArchitectureSimdTiers())
        if (ProcessorHas(tier)) best = tier;
    return best;
}

namespace detail {
inline SimdTier& ActiveSimdTierSlot() {
    static SimdTier tier = DefaultSimdTier();
    return tier;
}
} // namespace detail

// The tier every kernel table is read at.
inline SimdTier ActiveSimdTier() {
    return detail::ActiveSimdTierSlot();
}

// Sets the tier for the kernels (one the processor has); returns the one before.
inline SimdTier UseSimdTier(SimdTier tier) {
    const SimdTier before = detail::ActiveSimdTierSlot();
    detail::ActiveSimdTierSlot() = tier;
    return before;
}

// A table of one kernel family's implementations, one per tier: where a tier has none of
// its own, the entry is the one of the tier below (or null, for the caller's own path).
template <class Kernel> using SimdTable = std::array<Kernel, kSimdTiers>;

template <class Kernel> Kernel Chosen(const SimdTable<Kernel>& table) {
    return table[static_cast<std::size_t>(ActiveSimdTier())];
}

} // namespace base
