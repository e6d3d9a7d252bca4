// The tables of UTF-8 validation by lookups, shared by the AVX2 and AVX-512 paths: each
// byte's pair with the byte before it is looked up by the high nibble of both and the
// low nibble of the first, and a pair is in error where all three results share a bit.
// Where a continuation byte is third or fourth of its sequence, the byte two or three
// before tells, and must agree with the pair tables' "two continuations" bit.
#pragma once

namespace kanjicode::utf8lookup {

// Error bits.
constexpr char kTooShort = 1 << 0;                    // a lead, then no continuation
constexpr char kTooLong = 1 << 1;                     // ASCII, then a continuation
constexpr char kOverlong3 = 1 << 2;                   // E0 80-9F
constexpr char kTooLarge = 1 << 3;                    // F4 90-BF, F5-FF
constexpr char kSurrogate = 1 << 4;                   // ED A0-BF
constexpr char kOverlong2 = 1 << 5;                   // C0-C1
constexpr char kTooLarge1000 = 1 << 6;                // F5-FF 80-8F
constexpr char kOverlong4 = 1 << 6;                   // F0 80-8F
constexpr char kTwoConts = static_cast<char>(1 << 7); // continuation, then continuation
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;
constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;
constexpr char kCont = kTooLong | kOverlong2 | kTwoConts;

// By the high nibble of the first byte of a pair.
alignas(16) constexpr char kByte1High[16] = {kTooLong,
                                             kTooLong,
                                             kTooLong,
                                             kTooLong,
                                             kTooLong,
                                             kTooLong,
                                             kTooLong,
                                             kTooLong,
                                             kTwoConts,
                                             kTwoConts,
                                             kTwoConts,
                                             kTwoConts,
                                             kTooShort | kOverlong2,
                                             kTooShort,
                                             kTooShort | kOverlong3 | kSurrogate,
                                             kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
// By its low nibble.
alignas(16) constexpr char kByte1Low[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                            kCarry | kOverlong2,
                                            kCarry,
                                            kCarry,
                                            kCarry | kTooLarge,
                                            kLarge,
                                            kLarge,
                                            kLarge,
                                            kLarge,
                                            kLarge,
                                            kLarge,
                                            kLarge,
                                            kLarge,
                                            kLarge | kSurrogate,
                                            kLarge,
                                            kLarge};
// By the high nibble of the second.
alignas(16) constexpr char kByte2High[16] = {kTooShort,
                                             kTooShort,
                                             kTooShort,
                                             kTooShort,
                                             kTooShort,
                                             kTooShort,
                                             kTooShort,
                                             kTooShort,
                                             kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
                                             kCont | kOverlong3 | kTooLarge,
                                             kCont | kSurrogate | kTooLarge,
                                             kCont | kSurrogate | kTooLarge,
                                             kTooShort,
                                             kTooShort,
                                             kTooShort,
                                             kTooShort};

// Subtracted with saturation from the last three bytes of a block (0xFF from the others),
// non-zero where they begin a sequence they do not end.
constexpr unsigned char kIncomplete3 = 0xEF, kIncomplete2 = 0xDF, kIncomplete1 = 0xBF;

} // namespace kanjicode::utf8lookup
