// kanjicode: guesses the kanji code of files, or converts files to JIS, EUC-JP,
// Shift_JIS or UTF-8. Inputs may be larger than memory: a conversion between the legacy
// codes goes a chunk at a time once the code is settled; anything else is read into one
// buffer sized from the file's length. Output goes straight to write(2).
#include "encoding/kanjicode.h"
#include "encoding/kanjicode_stream.h"
#include "encoding/unicode.h"
#include "platform/descriptors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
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
       kanjicode -s|-e|-j|-w [--from CODE] [--html] [FILE...]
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
  -h, --help     show this help
      --version  show the version
      --         end of options

Input is taken as UTF-8 when it is valid UTF-8 with a character beyond ASCII.
Text in no code that can be converted is written unchanged.
Exit status: 0 on success, 1 on a write error or a character the target code lacks
(without --html), 2 on a usage error or an unreadable file; the worst over all FILEs.
)";

// Ends the program with its message and exit status; usage errors add a hint.
class Failure : public std::runtime_error {
public:
    Failure(const std::string& message, int status, bool usage = false)
        : std::runtime_error(message), status_(status), usage_(usage) {}
    int Status() const { return status_; }
    bool Usage() const { return usage_; }

private:
    int status_;
    bool usage_;
};

Failure UsageError(const std::string& message) {
    return Failure(message, 2, true);
}

void Report(const Failure& failure) {
    std::fprintf(stderr, "kanjicode: %s\n", failure.what());
    if (failure.Usage()) std::fputs("Try 'kanjicode --help'.\n", stderr);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// One input, read with read(2) in chunks into a buffer that is never zero-filled. Files
// are read rather than mapped: a mapped file that another program truncates kills the
// reader with SIGBUS.
class Input {
public:
    explicit Input(const std::string& path)
        : path_(path), file_(path == "-" ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
          fd_(path == "-" ? STDIN_FILENO : file_.Get()) {
        if (fd_ < 0) Fail();
        if (::fstat(fd_, &before_) != 0) Fail();
        // Files in /proc claim size 0, so the size is only where to start. A file's buffer
        // has room for one byte more than it holds: the read that finds the end needs no
        // growth. Room never touched costs nothing, so a file read in pieces takes only
        // the memory of its pieces, and a pipe starts with room for most inputs read
        // whole, rather than copying them at each doubling.
        std::size_t capacity = kPipeRoom;
        if (S_ISREG(before_.st_mode) && before_.st_size > 0) {
            // Standard input may already be partly consumed by whoever handed it over.
            const off_t start = std::max<off_t>(::lseek(fd_, 0, SEEK_CUR), 0);
            if (start < before_.st_size)
                capacity = static_cast<std::size_t>(before_.st_size - start) + 1;
        }
        // A pipe's writer and this reader take turns at each filling of the pipe: a
        // larger pipe makes the turns fewer. Only a wish; the system may refuse it.
        if (S_ISFIFO(before_.st_mode)) ::fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(kChunk));
        try {
            buffer_.reset(new char[capacity]);
        } catch (const std::bad_alloc&) { // larger than memory: grown as it is read
            capacity = kChunk;
            buffer_.reset(new char[capacity]);
        }
        capacity_ = capacity;
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The most one read takes, and the room a pipe starts with.
    static constexpr std::size_t kChunk = std::size_t{1} << 20;
    static constexpr std::size_t kPipeRoom = std::size_t{256} << 20;

    std::string_view Text() const { return {buffer_.get(), used_}; }
    std::string Name() const { return path_ == "-" ? "(standard input)" : path_; }

    // Reads once more, after what is held; false at the end of the input.
    bool ReadMore() {
        while (!ended_) {
            if (used_ == capacity_) Grow(capacity_ * 2);
            const ssize_t n =
                ::read(fd_, buffer_.get() + used_, std::min(capacity_ - used_, kChunk));
            if (n > 0) {
                used_ += static_cast<std::size_t>(n);
                return true;
            }
            if (n == 0) {
                ended_ = true;
                CheckUnchanged();
            } else if (errno != EINTR) {
                Fail();
            }
        }
        return false;
    }
    // Reads until what is held is at least size bytes or the input ends.
    bool ReadUntil(std::size_t size) {
        while (used_ < size)
            if (!ReadMore()) return false;
        return true;
    }
    void ReadAll() { ReadUntil(std::numeric_limits<std::size_t>::max()); }
    // Forgets what is held: the next read goes to the start of the buffer.
    void Drop() { used_ = 0; }

private:
    // Room for capacity bytes, left uninitialised: they are about to be read into.
    void Grow(std::size_t capacity) {
        std::unique_ptr<char[]> bigger(new char[capacity]);
        std::copy(buffer_.get(), buffer_.get() + used_, bigger.get());
        buffer_ = std::move(bigger);
        capacity_ = capacity;
    }

    void CheckUnchanged() const {
        struct stat after {};
        if (S_ISREG(before_.st_mode) && before_.st_size > 0 &&
            (::fstat(fd_, &after) != 0 || after.st_size != before_.st_size ||
             after.st_mtim.tv_sec != before_.st_mtim.tv_sec ||
             after.st_mtim.tv_nsec != before_.st_mtim.tv_nsec))
            throw Failure(Quoted() + " changed while it was read", 1);
    }

    std::string Quoted() const { return path_ == "-" ? "standard input" : "'" + path_ + "'"; }

    [[noreturn]] void Fail() const {
        throw Failure("cannot read " + Quoted() + ": " + std::strerror(errno), 2);
    }

    std::string path_;
    const FileDescriptor file_; // none for standard input
    const int fd_;
    struct stat before_ {};
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    bool ended_ = false;
};

// A write error ends the program: no later input could be written either.
class WriteFailure : public Failure {
public:
    using Failure::Failure;
};

void WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw WriteFailure(std::string("write error: ") + std::strerror(errno), 1);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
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

// The code of a text: valid UTF-8 beyond ASCII, or else what GuessKanjiCode says.
// JIS, EUC-JP or Shift_JIS: a code the kanji code unit converts.
bool IsKanjiCode(int code) {
    using namespace kanjicode;
    return code == jcJis || code == jcJisOld || code == jcEuc || code == jcSjis;
}

int Detect(std::string_view text) {
    return kanjicode::LooksUtf8(text) ? kanjicode::jcUtf8 : kanjicode::GuessKanjiCode(text);
}

int Guess(const std::vector<std::string>& files) {
    int status = 0;
    for (const std::string& path : files) {
        std::string line;
        try {
            Input input(path);
            input.ReadAll();
            const int code = Detect(input.Text());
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

// The output for one input: the text itself where it stays as it is, otherwise the
// conversion, kept in converted.
std::string_view Transform(const Input& input, const Command& command, std::string& converted) {
    using namespace kanjicode;
    const std::string_view text = input.Text();
    const int from = command.from ? *command.from : Detect(text);
    const int target = command.target;
    if (from == jcUtf8 && target == jcUtf8) return text;
    if (target == jcUtf8) {
        if (from < jcJis || from > jcSjis) return text;
        converted = ToUtf8(text, from);
        return converted;
    }
    if (from == jcUtf8) {
        Encoded encoded =
            FromUtf8(text, target, command.html ? Unmappable::Reference : Unmappable::Fail);
        if (encoded.unmappableAt && !command.html) {
            const std::size_t at = *encoded.unmappableAt;
            const std::string where = input.Name() + ": byte " + std::to_string(at) + ": ";
            if (!text.substr(at).starts_with("\xEF\xBF\xBD") && encoded.unmappable == 0xFFFD)
                throw Failure(where + "invalid UTF-8", 1);
            const std::string c = Hex(encoded.unmappable);
            throw Failure(where + "U+" + c + " has no " + std::string(CodeName(target)) +
                              " code (--html writes it as &#x" + c + ";)",
                          1);
        }
        converted = std::move(encoded.text);
        return converted;
    }
    // Same result as ConvertKanjiCode, without copying text that stays as it is.
    const Converter converter = ConverterFor(from, target);
    if (converter == nullptr) return text;
    converted = converter(text);
    return converted;
}

// Whether no text that starts with prefix is valid UTF-8: the prefix up to the start of
// its last character, which may be cut, is not.
bool CannotBeUtf8(std::string_view prefix) {
    std::size_t end = prefix.size();
    auto byte = [prefix](std::size_t i) { return static_cast<unsigned char>(prefix[i]); };
    for (int k = 0; k < 3 && end > 0 && (byte(end - 1) & 0xC0) == 0x80; ++k)
        --end;
    if (end > 0 && byte(end - 1) >= 0xC0) --end;
    return !kanjicode::IsUtf8(prefix.substr(0, end));
}

// The code of the input, once what has been read of it settles the code Transform would
// take for the whole input and that code converts piece by piece: --from names a legacy
// code, or the guess is settled and the input can no longer turn out to be UTF-8.
std::optional<int> SettledCode(std::string_view prefix, const Command& command) {
    using namespace kanjicode;
    if (command.target == jcUtf8 || command.from == jcUtf8) return std::nullopt;
    if (command.from) return command.from;
    if (!CannotBeUtf8(prefix)) return std::nullopt;
    return SettledKanjiCode(prefix);
}

// One input converted and written. A legacy code to a legacy code goes as a stream:
// the input is read until its code is settled, then converted and written a chunk at a
// time, so that memory stays bounded whatever the input's size. Anything else (UTF-8,
// or a code that only the whole input decides) is read whole first.
void ConvertOne(const std::string& path, const Command& command) {
    Input input(path);
    std::optional<int> from;
    // Each look at the text so far reads all of it: looking at doubling sizes keeps the
    // looks within twice the text.
    for (std::size_t next = 0; !from && input.ReadMore();) {
        if (input.Text().size() < next) continue;
        from = SettledCode(input.Text(), command);
        next = 2 * input.Text().size();
    }
    if (!from) {
        input.ReadAll();
        const int code = command.from ? *command.from : Detect(input.Text());
        if (!IsKanjiCode(code) || command.target == kanjicode::jcUtf8) {
            std::string converted;
            WriteAll(Transform(input, command, converted));
            return;
        }
        // Read whole only to settle the code (7-bit JIS stays valid UTF-8 to its end): the
        // output still goes a piece at a time, so that it never takes the input's size.
        kanjicode::StreamConverter stream(code, command.target);
        for (std::string_view text = input.Text(); !text.empty();
             text.remove_prefix(std::min(text.size(), Input::kChunk)))
            WriteAll(stream.Put(text.substr(0, Input::kChunk)));
        WriteAll(stream.Finish());
        return;
    }
    kanjicode::StreamConverter stream(*from, command.target);
    do {
        WriteAll(stream.Put(input.Text()));
        input.Drop();
    } while (input.ReadUntil(Input::kChunk) || !input.Text().empty());
    WriteAll(stream.Finish());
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
        return command.target == 0 ? Guess(command.files) : Convert(command);
    } catch (const Failure& failure) {
        Report(failure);
        return failure.Status();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kanjicode: %s\n", e.what());
        return 1;
    }
}
