// Reading an input until its kanji code is settled, with as little of it held as the
// decision allows: the leading text that converts to itself in every code goes out as it
// comes, and the rest is held only until the code is known.
#pragma once

#include "tools/kanjicode_input.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kanjicodetool {

// Whether a text read in pieces is valid UTF-8 with a character beyond ASCII, without
// holding it: each piece is checked up to the start of its last character, whose bytes
// wait for the next piece. A cut there changes nothing: a byte that is not a
// continuation starts a character however the text before it reads.
class Utf8Survey {
public:
    void Put(std::string_view piece);
    // Whether the text is known not to be UTF-8: it broke UTF-8.
    bool Failed() const { return failed_; }
    // At the end of the text: whether all of it is valid UTF-8 beyond ASCII.
    bool Finish();

private:
    void Check(std::string_view part);

    std::array<char, 4> carry_{};
    std::size_t carried_ = 0;
    bool failed_ = false;
    bool multibyte_ = false;
};

// The code of an input is valid UTF-8 beyond ASCII, or else what GuessKanjiCode says of
// it, or what --from names. A JIS escape (or a byte that makes it binary) settles it as
// it comes unless a character beyond ASCII came before it in text that may yet prove to
// be UTF-8; EUC-JP and Shift_JIS settle once the text breaks UTF-8.
class SettledInput {
public:
    struct Options {
        std::optional<int> from;
        // With from UTF-16: a byte order mark tells the order.
        bool bomDecides = false;
        // Whether the text after the leading run is wanted once the code is settled
        // (not for --guess): then a pipe's is held, up to maxHold bytes.
        bool keep = true;
        std::uint64_t maxHold = std::uint64_t{1} << 30;
    };
    // plain receives the leading text that converts to itself whatever the code.
    SettledInput(Input& input, const Options& options, std::function<void(std::string_view)> plain);

    // Hands seen every piece Settle reads, before anything else looks at it.
    void Seen(std::function<void(std::string_view)> seen) { seen_ = std::move(seen); }
    // Reads until the code is settled or the input ends, and returns it.
    int Settle();
    // Bytes of the input that went to plain, or the byte order mark that Next leaves out.
    std::uint64_t Offset() const { return offset_; }
    // Whether the input starts with a byte order mark, which settles it as UTF-8 or UTF-16
    // (in the order it names).
    bool Bom() const { return bom_; }
    // After Settle: the input from Offset on, a piece at a time; empty at its end.
    std::string_view Next();

private:
    void Hold(std::string_view text);
    void Look(std::string_view text);
    void Cut();
    bool Utf8Before() const;
    std::optional<int> Decided() const;
    int AtEnd();
    int Named();

    Input& input_;
    Options options_;
    std::function<void(std::string_view)> plain_;
    std::function<void(std::string_view)> seen_;
    Utf8Survey survey_;
    HeldText held_;
    std::uint64_t offset_ = 0;
    std::uint64_t heldSize_ = 0;
    bool leading_ = true; // still in the leading run
    bool rewound_ = false;
    // What the guess looks at: the first bytes (or as many spaces, once cut) that its
    // binary scan reads, then the text held since the last place where it was cut.
    std::string window_;
    std::size_t nextLook_ = 0;
    bool undecidedBefore_ = false; // the text cut away read as EUC-JP or Shift_JIS
    bool utf8BeforeCut_ = false;   // it had a character beyond ASCII, in valid UTF-8
    std::optional<int> guess_;     // settled by what has been read
    bool utf8BeforeGuess_ = false;
    bool bom_ = false;
    int bomCode_ = 0;
    bool bomLooked_ = false;
    std::size_t skip_ = 0; // of the held text's start, by Next
    std::string first_;    // with --from naming a Unicode code, the start read to look for a mark
};

} // namespace kanjicodetool
