// kanjicode: guesses the kanji code of files, or converts files to JIS, EUC-JP,
// Shift_JIS or UTF-8. Inputs may be larger than memory: a conversion goes a chunk at a
// time once the input's code is settled (a first pass over a file may settle whether it
// is UTF-8; a pipe's rest past 8 MiB is kept in a temporary file for that); an input
// whose code only its end settles is read into one buffer sized from the file's length.
// Output goes straight to write(2).
#include "encoding/kanjicode.h"
#include "encoding/kanjicode_stream.h"
#include "encoding/unicode.h"
#include "platform/descriptors.h"
#include "platform/hugepages.h"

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

// Whether a text read in pieces is valid UTF-8 with a character beyond ASCII, without
// holding it: each piece is checked up to the start of its last character, whose bytes
// wait for the next piece. A cut there changes nothing: a byte that is not a
// continuation starts a character however the text before it reads.
class Utf8Survey {
public:
    void Put(std::string_view piece) {
        if (failed_) return;
        if (carried_ > 0) {
            const std::size_t length = SequenceLength(carry_[0]);
            const std::size_t taken = std::min(length - carried_, piece.size());
            std::copy_n(piece.data(), taken, carry_.data() + carried_);
            carried_ += taken;
            piece.remove_prefix(taken);
            if (carried_ < length) return;
            Check({carry_.data(), length});
            carried_ = 0;
        }
        std::size_t end = piece.size();
        auto byte = [piece](std::size_t i) { return static_cast<unsigned char>(piece[i]); };
        for (int k = 0; k < 3 && end > 0 && (byte(end - 1) & 0xC0) == 0x80; ++k)
            --end;
        if (end > 0 && byte(end - 1) >= 0xC0) --end;
        Check(piece.substr(0, end));
        if (failed_ || end == piece.size()) return;
        const std::size_t length = SequenceLength(piece[end]);
        // A continuation byte here, or a byte that leads nothing, fails whatever follows.
        if (length == 0) {
            failed_ = true;
            return;
        }
        if (piece.size() - end >= length) {
            Check(piece.substr(end));
            return;
        }
        carried_ = piece.size() - end;
        std::copy_n(piece.data() + end, carried_, carry_.data());
    }
    // Whether the text is known not to be UTF-8 text: it broke UTF-8, or it ended in ASCII.
    bool Failed() const { return failed_; }
    // At the end of the text: whether all of it is valid UTF-8 beyond ASCII.
    bool Finish() {
        failed_ = failed_ || carried_ > 0 || !multibyte_;
        return !failed_;
    }

private:
    // The length of the sequence lead begins; 0 where it begins none.
    static std::size_t SequenceLength(char lead) {
        const auto b = static_cast<unsigned char>(lead);
        if (b >= 0xC2 && b <= 0xDF) return 2;
        if (b >= 0xE0 && b <= 0xEF) return 3;
        if (b >= 0xF0 && b <= 0xF4) return 4;
        return 0;
    }
    void Check(std::string_view part) {
        const kanjicode::Utf8Validity v = kanjicode::CheckUtf8(part);
        failed_ = failed_ || !v.valid; // a carried sequence may have failed already
        multibyte_ = multibyte_ || v.multibyte;
    }

    std::array<char, 4> carry_{};
    std::size_t carried_ = 0;
    bool failed_ = false;
    bool multibyte_ = false;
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
        platform::AdviseHugePages(buffer_.get(), capacity_);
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

    // Whether the rest of the input can be read ahead without being consumed.
    bool Rereadable() const { return S_ISREG(before_.st_mode); }
    // Moves the rest of an input that cannot be read again (a pipe) into a temporary
    // file, which is read from then on, handing it to survey on the way. False, with the
    // input as it was, where no temporary file can be made.
    bool Spill(Utf8Survey& survey) {
        const int fd = TemporaryFile();
        if (fd < 0) return false;
        spill_.emplace(fd);
        const std::unique_ptr<char[]> scratch(new char[kChunk]);
        for (ssize_t n; (n = ::read(fd_, scratch.get(), kChunk)) != 0;) {
            if (n < 0) {
                if (errno != EINTR) Fail();
                continue;
            }
            const std::string_view chunk(scratch.get(), static_cast<std::size_t>(n));
            survey.Put(chunk);
            if (!platform::WriteAll(fd, chunk))
                throw Failure(
                    "cannot keep " + Quoted() + " in a temporary file: " + std::strerror(errno), 2);
        }
        if (::lseek(fd, 0, SEEK_SET) != 0 || ::fstat(fd, &before_) != 0) Fail();
        fd_ = fd;
        return true;
    }
    // Hands what follows the bytes read so far to survey, a chunk at a time, until the
    // survey fails or the input ends; the next read still starts where it would have.
    void SurveyRest(Utf8Survey& survey) const {
        off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at < 0) Fail();
        const std::unique_ptr<char[]> scratch(new char[kChunk]);
        while (!survey.Failed()) {
            const ssize_t n = ::pread(fd_, scratch.get(), kChunk, at);
            if (n == 0) return;
            if (n < 0) {
                if (errno != EINTR) Fail();
                continue;
            }
            survey.Put({scratch.get(), static_cast<std::size_t>(n)});
            at += n;
        }
    }

private:
    // Room for capacity bytes, left uninitialised: they are about to be read into.
    void Grow(std::size_t capacity) {
        std::unique_ptr<char[]> bigger(new char[capacity]);
        platform::AdviseHugePages(bigger.get(), capacity);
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

    // An unnamed file in TMPDIR (or /tmp), gone once it is closed; -1 where none can be made.
    static int TemporaryFile() {
        const char* dir = std::getenv("TMPDIR");
        if (dir == nullptr || *dir == '\0') dir = "/tmp";
        const int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        std::string name = std::string(dir) + "/kanjicode.XXXXXX";
        const int named = ::mkostemp(name.data(), O_CLOEXEC);
        if (named >= 0) ::unlink(name.c_str());
        return named;
    }

    std::string path_;
    const FileDescriptor file_; // none for standard input
    int fd_;                    // the file, standard input, or the spill
    std::optional<FileDescriptor> spill_;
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

// JIS, EUC-JP or Shift_JIS: a code the kanji code unit converts.
bool IsKanjiCode(int code) {
    using namespace kanjicode;
    return code == jcJis || code == jcJisOld || code == jcEuc || code == jcSjis;
}

// Past this much of a pipe, its rest goes to a temporary file: what is held stays small
// whatever the input's size, and the file is read back a chunk at a time.
constexpr std::size_t kSpillAt = std::size_t{8} << 20;

// The code of what has been read, if it settles the code of the whole input: --from, or
// a settled guess once the input is known not to be UTF-8. A file is looked at to its end
// for that first, unless what has been read already breaks UTF-8.
std::optional<int> SettledCode(Input& input, const Command& command, Utf8Survey& utf8) {
    if (command.from) return command.from;
    if (!utf8.Failed()) {
        // A pipe is held up to kSpillAt: beyond it, its rest is kept in a file instead.
        if (input.Rereadable())
            input.SurveyRest(utf8);
        else if (input.Text().size() < kSpillAt || !input.Spill(utf8))
            return std::nullopt;
        if (utf8.Finish()) return kanjicode::jcUtf8;
    }
    return kanjicode::SettledKanjiCode(input.Text());
}

// The code of the whole input: valid UTF-8 beyond ASCII, or else what GuessKanjiCode says
// (or what --from names). Reads only as far as it must: the rest is left for the caller.
int ReadCode(Input& input, const Command& command) {
    Utf8Survey utf8;
    std::size_t surveyed = 0;
    // Each look at the text so far reads all of it: looking at doubling sizes keeps the
    // looks within twice the text.
    for (std::size_t next = 0; input.ReadMore();) {
        utf8.Put(input.Text().substr(surveyed));
        surveyed = input.Text().size();
        if (surveyed < next) continue;
        if (const std::optional<int> code = SettledCode(input, command, utf8)) return *code;
        // A pipe is looked at again once it reaches kSpillAt, to go to a file from there.
        next = surveyed < kSpillAt ? std::min(2 * surveyed, kSpillAt) : 2 * surveyed;
    }
    if (command.from) return *command.from;
    return utf8.Finish() ? kanjicode::jcUtf8 : kanjicode::GuessKanjiCode(input.Text());
}

int Guess(const std::vector<std::string>& files) {
    int status = 0;
    for (const std::string& path : files) {
        std::string line;
        try {
            Input input(path);
            const int code = ReadCode(input, Command{});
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

// The output of an input that does not go as a stream: JIS to UTF-8, or else the text
// as it is (ASCII, binary, or EUC-JP and Shift_JIS undecided), kept in converted.
std::string_view Transform(std::string_view text, int from, int target, std::string& converted) {
    if (target != kanjicode::jcUtf8 || (from != kanjicode::jcJis && from != kanjicode::jcJisOld))
        return text;
    converted = kanjicode::ToUtf8(text, from);
    return converted;
}

// The error for the character where an encoding stopped.
Failure UnmappableError(const Input& input, const kanjicode::StreamConverter& stream, int target) {
    const std::string where =
        input.Name() + ": byte " + std::to_string(*stream.UnmappableAt()) + ": ";
    if (stream.InvalidAtStop()) return Failure(where + "invalid UTF-8", 1);
    const std::string c = Hex(stream.UnmappableCharacter());
    return Failure(where + "U+" + c + " has no " + std::string(CodeName(target)) +
                       " code (--html writes it as &#x" + c + ";)",
                   1);
}

// The conversion of an input in code as a stream, where it has one: between the legacy
// codes, from EUC-JP or Shift_JIS to UTF-8, from UTF-8 (stopping before a character the
// target lacks, without --html), and UTF-8 as it is.
std::optional<kanjicode::StreamConverter> StreamFor(int code, const Command& command) {
    using namespace kanjicode;
    const int target = command.target;
    if (IsKanjiCode(code) && target != jcUtf8) return StreamConverter(code, target);
    if ((code == jcEuc || code == jcSjis) && target == jcUtf8)
        return StreamConverter::Decoding(code);
    if (code == jcUtf8 && target == jcUtf8) return StreamConverter(code, target);
    if (code == jcUtf8)
        return StreamConverter::Encoding(target,
                                         command.html ? Unmappable::Reference : Unmappable::Fail);
    return std::nullopt;
}

// One input converted and written. Where the conversion goes as a stream, it is written a
// chunk at a time once the input's code is settled, so that memory stays bounded whatever
// the input's size. Anything else is read whole first.
void ConvertOne(const std::string& path, const Command& command) {
    Input input(path);
    const int code = ReadCode(input, command);
    std::optional<kanjicode::StreamConverter> stream = StreamFor(code, command);
    if (!stream) {
        input.ReadAll();
        std::string converted;
        WriteAll(Transform(input.Text(), code, command.target, converted));
        return;
    }
    // UTF-8 written as UTF-8 is made valid, its invalid sequences replaced and reported.
    std::optional<kanjicode::Utf8Repairer> repair;
    if (code == kanjicode::jcUtf8 && command.target == kanjicode::jcUtf8) repair.emplace();
    // An encoding that stopped has written all it will.
    auto write = [&](const std::string& converted) {
        WriteAll(repair ? repair->Put(converted) : converted);
        if (stream->UnmappableAt()) throw UnmappableError(input, *stream, command.target);
    };
    // What is held may be the whole input, read to settle its code: it too goes a piece
    // at a time, so that the output never takes the input's size.
    do {
        for (std::string_view text = input.Text(); !text.empty();
             text.remove_prefix(std::min(text.size(), Input::kChunk)))
            write(stream->Put(text.substr(0, Input::kChunk)));
        input.Drop();
    } while (input.ReadUntil(Input::kChunk) || !input.Text().empty());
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
        return command.target == 0 ? Guess(command.files) : Convert(command);
    } catch (const Failure& failure) {
        Report(failure);
        return failure.Status();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kanjicode: %s\n", e.what());
        return 1;
    }
}
