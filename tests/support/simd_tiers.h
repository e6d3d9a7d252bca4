// The SIMD tiers a kernel test runs on: every tier of the architecture, as one
// parameterised fixture. Those the processor lacks are skipped with a message that names
// them, and their names show in ctest's list of tests not run.
#pragma once

#include "base/simd_tier.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace base {
// For gtest's lines: the tier's name.
inline void PrintTo(SimdTier tier, std::ostream* out) {
    *out << SimdTierName(tier);
}
} // namespace base

namespace testsupport {

// Sets the tier for every unit's kernels while it lives.
class ScopedSimdTier {
public:
    explicit ScopedSimdTier(base::SimdTier tier) : before_(base::UseSimdTier(tier)) {}
    ~ScopedSimdTier() { base::UseSimdTier(before_); }
    ScopedSimdTier(const ScopedSimdTier&) = delete;
    ScopedSimdTier& operator=(const ScopedSimdTier&) = delete;

private:
    base::SimdTier before_;
};

// The tiers of the architecture this processor has, narrowest first.
inline std::vector<base::SimdTier> TiersOfThisProcessor() {
    std::vector<base::SimdTier> tiers;
    for (const base::SimdTier tier : base::ArchitectureSimdTiers())
        if (base::ProcessorHas(tier)) tiers.push_back(tier);
    return tiers;
}

// A fixture whose tests run on the tier of their parameter.
class EachSimdTier : public ::testing::TestWithParam<base::SimdTier> {
protected:
    void SetUp() override {
        if (!base::ProcessorHas(GetParam()))
            GTEST_SKIP() << "this processor lacks the " << base::SimdTierName(GetParam())
                         << " tier: not run here";
        tier_.emplace(GetParam());
    }
    void TearDown() override { tier_.reset(); }

private:
    std::optional<ScopedSimdTier> tier_;
};

inline std::string SimdTierTestName(const ::testing::TestParamInfo<base::SimdTier>& info) {
    return std::string(base::SimdTierName(info.param));
}

} // namespace testsupport

// Runs the TEST_Ps of a fixture derived from EachSimdTier on every tier.
#define INSTANTIATE_EACH_SIMD_TIER(fixture)                                                        \
    INSTANTIATE_TEST_SUITE_P(Tiers, fixture,                                                       \
                             ::testing::ValuesIn(base::ArchitectureSimdTiers().begin(),            \
                                                 base::ArchitectureSimdTiers().end()),             \
                             testsupport::SimdTierTestName)
