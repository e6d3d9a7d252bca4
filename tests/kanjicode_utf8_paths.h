// The UTF-8 validation paths a test runs on: scalar with both switches off, AVX2 with
// AVX-512 off, and AVX-512. Where the processor lacks one, the path below it runs in its
// place.
#pragma once

#include "encoding/kanjicode_blocks.h"
#include "encoding/unicode_avx512.h"
#include "tests/support/testsupport.h"

namespace kanjicode {

enum class Utf8Path { Scalar, Avx2, Avx512 };

// The unit's switches set to a path while it lives.
class Utf8PathSwitch {
public:
    explicit Utf8PathSwitch([[maybe_unused]] Utf8Path path)
#ifdef KANJICODE_AVX512
        : avx2_(blocks::UseAvx2, path != Utf8Path::Scalar && blocks::UseAvx2),
          avx512_(UseAvx512, path == Utf8Path::Avx512 && UseAvx512)
#endif
    {
    }

private:
#ifdef KANJICODE_AVX512
    testsupport::ScopedValue<bool> avx2_;
    testsupport::ScopedValue<bool> avx512_;
#endif
};

} // namespace kanjicode
