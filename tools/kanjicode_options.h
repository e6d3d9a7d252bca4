// The kanjicode tool's command line: GNU option syntax (getopt_long), and what it asks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kanjicodetool {

// What a conversion does with a character the target code lacks.
enum class Unmapped { Error, Html, Geta, Skip };

// The line ends a conversion writes; Keep leaves them as they are.
enum class Eol { Keep, Lf, Crlf, Cr };

struct Command {
    bool help = false;
    bool version = false;
    std::string mode; // the mode option as typed, for messages
    int target = 0;   // 2, 4, 5, 7, 8, 9 or 10; 0 for --guess
    std::optional<int> from;
    bool fromEitherUtf16 = false; // --from utf16: a byte order mark tells the order
    std::string fromOption;       // as typed
    Unmapped unmapped = Unmapped::Error;
    std::string unmappedOption; // as typed
    Eol eol = Eol::Keep;
    bool bom = false;
    bool foldAscii = false;
    bool foldKana = false;
    bool numericRefs = false;
    bool mimeDecode = false;
    bool relabel = false;
    bool mimeEncode = false;
    std::uint64_t maxHold = std::uint64_t{1} << 30;
    std::optional<std::string> output; // -o
    bool inPlace = false;
    std::optional<std::string> backup; // --backup's suffix
    bool keepTime = false;
    bool fsync = false;
    bool recursive = false;
    std::vector<std::string> include, exclude; // globs for -r
    unsigned jobs = 0;                         // 0: one a core
    bool dryRun = false;
    bool quiet = false;
    std::vector<std::string> files;
};

extern const std::string_view kUsage;

// Throws a usage Failure naming the argument at fault.
Command Parse(int argc, char** argv);

} // namespace kanjicodetool
