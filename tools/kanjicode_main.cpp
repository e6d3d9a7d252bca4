// kanjicode: guesses the kanji code of files, or converts files to JIS, EUC-JP,
// Shift_JIS or UTF-8. Inputs may be larger than memory: a conversion goes a chunk at a
// time once the input's code is settled. Output goes straight to write(2).
#include "encoding/kanjicode.h"
#include "encoding/kanjicode_stream.h"
#include "encoding/unicode.h"
#include "platform/descriptors.h"
#include "tools/kanjicode_failure.h"
#include "tools/kanjicode_input.h"
#include "tools/kanjicode_settle.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kUsage =
    R"(Usage: kanjicode --guess [FILE...]
       kanjicode -s|-e|-j|-w [--from CODE] [--html] [--max-hold SIZE] [FILE...]
Guess the kanji code of each FILE, or convert each FILE to one kanji code and write
them one after the other. With no FILE, or when FILE is -, read standard input.

      --guess    print "NAME: N CODE" for each FILE, where N is
                 0 ASCII, 1 binary, 2 JIS, 3 JIS(old), 4 EUC-JP, 5 Shift_JIS,
                 6 EUC-JP or Shift_JIS (not decided), 7 UTF-8
  -s, --sjis     convert to Shift_JIS (Windows-31J for UTF-8 input)
  -e, --euc      convert to EUC-JP (eucJP-ms for UTF-8 input)
  -j, --jis      convert to JIS (ISO-2022-JP)
  -w, --utf8     convert to UTF-8
      --from CODE  read the input as CODE instead of guessing: sjis, euc, jis or utf8
  -S, -E, -J, -W   the same as --from sjis, euc, jis, utf8
      --html     write a character the target code lacks as &#xHEX; (with -s, -e, -j)
      --max-hold SIZE  hold at most SIZE bytes (K, M, G) of a pipe whose code is not
                 settled yet (default 1G)
  -h, --help     show this help
      --version  show the version
      --         end of options

Input is taken as UTF-8 when it is valid UTF-8 with a character beyond ASCII.
Text in no code that can be converted is written unchanged; binary input with a note.
Exit status: 0 on success, 1 on binary input, a write error or a character the target
code lacks (without --html), 2 on a usage error or an unreadable file; the worst over
all FILEs.
)";

using kanjicodetool::Failure;
using kanjicodetool::Input;
using kanjicodetool::SettledInput;
using kanjicodetool::WriteFailure;

Failure UsageError(const std::string& message) {
    return Failure(message, 2, true);
}

void Report(const Failure& failure) {
    std::fprintf(stderr, "kanjicode: %s\n", failure.what());
    if (failure.Usage()) std::fputs("Try 'kanjicode --help'.\n", stderr);
}

void WriteAll(std::string_view bytes) {
    if (!platform::WriteAll(STDOUT_FILENO, bytes))
        throw WriteFailure(std::string("write error: ") + std::strerror(errno), 1);
}

std::string_view CodeName(int code) {
    static constexpr std::array<std::string_view, 8> kNames = {
        "ASCII", "binary", "JIS", "JIS(old)", "EUC-JP", "Shift_JIS", "EUC-JP or Shift_JIS",
        "UTF-8"};
    return code >= 0 && code < static_cast<int>(kNames.size())
               ? kNames[static_cast<std::size_t>(code)]
               : "unknown";
}

struct Command {
    bool help = false;
    bool version = false;
    std::string mode; // the mode option as typed, for messages
    int target = 0;   // 2, 4, 5 or 7; 0 for --guess
    std::optional<int> from;
    std::string fromOption; // as typed
    bool html = false;
    std::uint64_t maxHold = std::uint64_t{1} << 30;
    std::vector<std::string> files;
};

constexpr std::string_view kCodes = "sjis, euc, jis or utf8";

int FromCode(const std::string& code) {
    static constexpr std::pair<std::string_view, int> kFrom[] = {{"sjis", kanjicode::jcSjis},
                                                                 {"euc", kanjicode::jcEuc},
                                                                 {"jis", kanjicode::jcJis},
                                                                 {"utf8", kanjicode::jcUtf8}};
    for (const auto& [name, number] : kFrom)
        if (code == name) return number;
    throw UsageError("unknown code '" + code + "' for --from: " + std::string(kCodes));
}

// A byte count: digits with an optional K, M or G (powers of 1024).
std::uint64_t ParseSize(const std::string& text, std::string_view option) {
    const auto bad = [&] {
        return UsageError("'" + text + "' for " + std::string(option) +
                          " is not a size (digits, with K, M or G)");
    };
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 15 || text.size() - digits > 1) throw bad();
    std::uint64_t value = std::stoull(text.substr(0, digits));
    if (digits < text.size()) {
        const std::string_view units = "KMG";
        const std::size_t unit = units.find(text[digits]);
        if (unit == std::string_view::npos) throw bad();
        value <<= 10 * (unit + 1);
    }
    return value;
}

Command Parse(int argc, char** argv) {
    struct Option {
        std::string_view shortName, longName;
        int code;
    };
    static constexpr Option kModes[] = {{"", "--guess", 0},
                                        {"-s", "--sjis", kanjicode::jcSjis},
                                        {"-e", "--euc", kanjicode::jcEuc},
                                        {"-j", "--jis", kanjicode::jcJis},
                                        {"-w", "--utf8", kanjicode::jcUtf8}};
    static constexpr Option kFromShort[] = {{"-S", "", kanjicode::jcSjis},
                                            {"-E", "", kanjicode::jcEuc},
                                            {"-J", "", kanjicode::jcJis},
                                            {"-W", "", kanjicode::jcUtf8}};
    auto find = [](const auto& options, const std::string& arg) {
        const auto* it = std::find_if(std::begin(options), std::end(options), [&](const Option& o) {
            return arg == o.shortName || arg == o.longName;
        });
        return it == std::end(options) ? nullptr : it;
    };
    Command command;
    auto setFrom = [&command](const std::string& arg, int code) {
        if (command.from && *command.from != code)
            throw UsageError("'" + arg + "' conflicts with '" + command.fromOption + "'");
        command.from = code;
        command.fromOption = arg;
    };
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options || arg == "-" || !arg.starts_with('-')) {
            command.files.push_back(arg);
        } else if (arg == "--") {
            options = false;
        } else if (arg == "-h" || arg == "--help") {
            command.help = true;
            return command;
        } else if (arg == "--version") {
            command.version = true;
            return command;
        } else if (arg == "--html") {
            command.html = true;
        } else if (arg == "--max-hold" || arg.starts_with("--max-hold=")) {
            std::string value;
            if (arg == "--max-hold") {
                if (i + 1 == argc) throw UsageError("'--max-hold' needs a size in bytes");
                value = argv[++i];
            } else {
                value = arg.substr(11);
            }
            command.maxHold = ParseSize(value, "--max-hold");
        } else if (arg == "--from") {
            if (i + 1 == argc) throw UsageError("'--from' needs a CODE: " + std::string(kCodes));
            const std::string code = argv[++i];
            setFrom(arg + " " + code, FromCode(code));
        } else if (arg.starts_with("--from=")) {
            setFrom(arg, FromCode(arg.substr(7)));
        } else if (const Option* from = find(kFromShort, arg)) {
            setFrom(arg, from->code);
        } else if (const Option* mode = find(kModes, arg)) {
            if (!command.mode.empty() && mode->code != command.target)
                throw UsageError("'" + arg + "' conflicts with '" + command.mode + "'");
            command.mode = arg;
            command.target = mode->code;
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }
    if (command.mode.empty()) throw UsageError("no mode given: --guess, -s, -e, -j or -w");
    if (command.target == 0 && command.from)
        throw UsageError("'" + command.fromOption + "' conflicts with '" + command.mode + "'");
    if (command.html && (command.target == 0 || command.target == kanjicode::jcUtf8))
        throw UsageError("'--html' conflicts with '" + command.mode +
                         "': it goes with -s, -e or -j");
    if (command.files.empty()) command.files.push_back("-");
    return command;
}

// JIS, EUC-JP or Shift_JIS: a code the kanji code unit converts.
bool IsKanjiCode(int code) {
    using namespace kanjicode;
    return code == jcJis || code == jcJisOld || code == jcEuc || code == jcSjis;
}

int Guess(const Command& command) {
    int status = 0;
    for (const std::string& path : command.files) {
        std::string line;
        try {
            Input input(path);
            SettledInput settled(input, {std::nullopt, false, command.maxHold}, nullptr);
            const int code = settled.Settle();
            line = input.Name() + ": " + std::to_string(code) + " " + std::string(CodeName(code)) +
                   "\n";
        } catch (const Failure& failure) {
            Report(failure);
            status = failure.Status();
            continue;
        }
        WriteAll(line);
    }
    return status;
}

std::string Hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(c));
    return text;
}

// The error for the character where an encoding stopped.
// offset: where the stream's text starts in the input.
Failure UnmappableError(const Input& input, const kanjicode::StreamConverter& stream, int target,
                        std::uint64_t offset) {
    const std::string where =
        input.Name() + ": byte " + std::to_string(offset + *stream.UnmappableAt()) + ": ";
    if (stream.InvalidAtStop()) return Failure(where + "invalid UTF-8", 1);
    const std::string c = Hex(stream.UnmappableCharacter());
    return Failure(where + "U+" + c + " has no " + std::string(CodeName(target)) +
                       " code (--html writes it as &#x" + c + ";)",
                   1);
}

// The conversion of an input in code as a stream, where it has one: between the legacy
// codes, from each of them to UTF-8, from UTF-8 (stopping before a character the
// target lacks, without --html), and UTF-8 as it is.
std::optional<kanjicode::StreamConverter> StreamFor(int code, const Command& command) {
    using namespace kanjicode;
    const int target = command.target;
    if (IsKanjiCode(code) && target != jcUtf8) return StreamConverter(code, target);
    if (IsKanjiCode(code) && target == jcUtf8) return StreamConverter::Decoding(code);
    if (code == jcUtf8 && target == jcUtf8) return StreamConverter(code, target);
    if (code == jcUtf8)
        return StreamConverter::Encoding(target,
                                         command.html ? Unmappable::Reference : Unmappable::Fail);
    return std::nullopt;
}

// One input converted and written, a chunk at a time once its code is settled, so that
// memory stays bounded whatever the input's size.
void ConvertOne(const std::string& path, const Command& command) {
    Input input(path);
    SettledInput settled(input, {command.from, true, command.maxHold},
                         [](std::string_view text) { WriteAll(text); });
    const int code = settled.Settle();
    std::optional<kanjicode::StreamConverter> stream = StreamFor(code, command);
    if (!stream) {
        for (std::string_view piece; !(piece = settled.Next()).empty();)
            WriteAll(piece);
        if (code == kanjicode::jcBinary)
            throw Failure(input.Name() + ": binary, written unchanged", 1);
        return;
    }
    // UTF-8 written as UTF-8 is made valid, its invalid sequences replaced and reported.
    std::optional<kanjicode::Utf8Repairer> repair;
    if (code == kanjicode::jcUtf8 && command.target == kanjicode::jcUtf8) repair.emplace();
    // An encoding that stopped has written all it will.
    auto write = [&](const std::string& converted) {
        WriteAll(repair ? repair->Put(converted) : converted);
        if (stream->UnmappableAt())
            throw UnmappableError(input, *stream, command.target, settled.Offset());
    };
    for (std::string_view piece; !(piece = settled.Next()).empty();)
        for (; !piece.empty(); piece.remove_prefix(std::min(piece.size(), Input::kChunk)))
            write(stream->Put(piece.substr(0, Input::kChunk)));
    write(stream->Finish());
    if (!repair) return;
    WriteAll(repair->Finish());
    if (repair->Invalid().count != 0)
        throw Failure(input.Name() + ": " + kanjicode::InvalidUtf8Note(repair->Invalid()), 1);
}

// Each input converted and written in turn; an input that cannot be read or converted is
// reported and the rest go on.
int Convert(const Command& command) {
    int status = 0;
    for (const std::string& path : command.files) {
        try {
            ConvertOne(path, command);
        } catch (const WriteFailure&) {
            throw;
        } catch (const Failure& failure) {
            Report(failure);
            status = std::max(status, failure.Status());
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    platform::ReserveStandardDescriptors();
    try {
        const Command command = Parse(argc, argv);
        if (command.help) {
            WriteAll(kUsage);
            return 0;
        }
        if (command.version) {
            WriteAll("kanjicode " TORVANE_VERSION "\n");
            return 0;
        }
        return command.target == 0 ? Guess(command) : Convert(command);
    } catch (const Failure& failure) {
        Report(failure);
        return failure.Status();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kanjicode: %s\n", e.what());
        return 1;
    }
}
