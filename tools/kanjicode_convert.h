// Converting one input of kanjicode: to standard output or a file (-o), or rewriting a
// file in place.
#pragma once

#include "tools/kanjicode_options.h"
#include "tools/kanjicode_output.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kanjicodetool {

// By the numbers of --guess; 10, EUC-JP as browsers read it, and 11-13, the JIS X 0213
// codes, are named with --from and --to only.
std::string_view CodeName(int code);
bool IsUtf16(int code);
bool IsJisX0213(int code);

// How much of a text valid as both EUC-JP and Shift_JIS the tie-breaker reads.
inline constexpr std::size_t kTieSample = std::size_t{4} << 20;

// What became of one input.
enum class Fate { Converted, Already, Binary, Undecided, Failed };

struct FileOutcome {
    int code = -1; // the code it was read as; -1 where it could not be read
    Fate fate = Fate::Failed;
};

// One input converted and written, a chunk at a time once its code is settled, so that
// memory stays bounded whatever the input's size; binary and undecided text is written
// as it is (Fate::Binary, Fate::Undecided). Returns the exit status of a note; throws
// Failure where the input ends early.
int ConvertOne(const std::string& path, const Command& command, Output& out, FileOutcome& outcome);

// The byte order mark the output starts with: UTF-16's always, UTF-8's with --bom.
std::string_view MarkFor(const Command& command);

// One file rewritten with its conversion by the output-path policy; one that is binary,
// undecided or already as the conversion writes it (Fate::Already) is left untouched.
// With --dry-run nothing is written: the conversion goes to a scratch file, and line
// says what would be done. Returns the exit status of a note; throws Failure.
int ConvertInPlaceOne(const std::string& path, const Command& command, FileOutcome& outcome,
                      std::string& line);

} // namespace kanjicodetool
