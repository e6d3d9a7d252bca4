// kanjicode: guesses the kanji code of files, or converts one file to JIS, EUC-JP or
// Shift_JIS. Inputs may be hundreds of MB, so a file is read into one buffer sized from
// its length and output goes straight to write(2).
#include "encoding/kanjicode.h"
#include "platform/descriptors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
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
       kanjicode -s|-e|-j [FILE]
Guess the kanji code of each FILE, or convert FILE to one kanji code.
With no FILE, or when FILE is -, read standard input.

      --guess    print "NAME: N CODE" for each FILE, where N is
                 0 ASCII, 1 binary, 2 JIS, 3 JIS(old), 4 EUC-JP, 5 Shift_JIS,
                 6 EUC-JP or Shift_JIS (not decided)
  -s, --sjis     convert to Shift_JIS
  -e, --euc      convert to EUC-JP
  -j, --jis      convert to JIS (ISO-2022-JP)
  -h, --help     show this help
      --version  show the version
      --         end of options

Text in no code that can be converted is written unchanged.
Exit status: 0 on success, 1 on a write error, 2 on a usage error or an unreadable file.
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

// The whole content of one input, read into memory. Files are read rather than mapped:
// a mapped file that another program truncates kills the reader with SIGBUS.
class Input {
public:
    explicit Input(const std::string& path) : path_(path) {
        if (path == "-") {
            Load(STDIN_FILENO);
            return;
        }
        const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.Get() < 0) Fail();
        Load(fd.Get());
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    std::string_view Text() const { return {buffer_.get(), used_}; }
    std::string Name() const { return path_ == "-" ? "(standard input)" : path_; }

private:
    void Load(int fd) {
        struct stat before {};
        if (::fstat(fd, &before) != 0) Fail();
        // Files in /proc claim size 0, so the size is only where to start.
        const bool regular = S_ISREG(before.st_mode);
        if (regular && before.st_size > 0) {
            // Standard input may already be partly consumed by whoever handed it over.
            const off_t start = std::max<off_t>(::lseek(fd, 0, SEEK_CUR), 0);
            if (start < before.st_size) Grow(static_cast<std::size_t>(before.st_size - start) + 1);
        }
        ReadAll(fd);
        struct stat after {};
        if (regular && before.st_size > 0 &&
            (::fstat(fd, &after) != 0 || after.st_size != before.st_size ||
             after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
             after.st_mtim.tv_nsec != before.st_mtim.tv_nsec))
            throw Failure(Quoted() + " changed while it was read", 1);
    }

    void ReadAll(int fd) {
        constexpr std::size_t kChunk = std::size_t{1} << 20;
        for (;;) {
            // A file's buffer has room for one byte more than it holds: the read that finds
            // the end needs no growth.
            if (used_ == capacity_) Grow(std::max(capacity_ * 2, used_ + kChunk));
            const ssize_t n = ::read(fd, buffer_.get() + used_, capacity_ - used_);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                Fail();
            }
            used_ += static_cast<std::size_t>(n);
        }
    }

    // Room for capacity bytes, left uninitialised: they are about to be read into.
    void Grow(std::size_t capacity) {
        std::unique_ptr<char[]> bigger(new char[capacity]);
        std::copy(buffer_.get(), buffer_.get() + used_, bigger.get());
        buffer_ = std::move(bigger);
        capacity_ = capacity;
    }

    std::string Quoted() const { return path_ == "-" ? "standard input" : "'" + path_ + "'"; }

    [[noreturn]] void Fail() const {
        throw Failure("cannot read " + Quoted() + ": " + std::strerror(errno), 2);
    }

    std::string path_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

void WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Failure(std::string("write error: ") + std::strerror(errno), 1);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string_view CodeName(int code) {
    static constexpr std::array<std::string_view, 7> kNames = {
        "ASCII", "binary", "JIS", "JIS(old)", "EUC-JP", "Shift_JIS", "EUC-JP or Shift_JIS"};
    return code >= 0 && code < static_cast<int>(kNames.size())
               ? kNames[static_cast<std::size_t>(code)]
               : "unknown";
}

struct Command {
    bool help = false;
    bool version = false;
    std::string mode; // the mode option as typed, for messages
    int target = 0;   // 2, 4 or 5; 0 for --guess
    std::vector<std::string> files;
};

Command Parse(int argc, char** argv) {
    struct ModeOption {
        std::string_view shortName, longName;
        int target;
    };
    static constexpr ModeOption kModes[] = {{"", "--guess", 0},
                                            {"-s", "--sjis", kanjicode::jcSjis},
                                            {"-e", "--euc", kanjicode::jcEuc},
                                            {"-j", "--jis", kanjicode::jcJis}};
    Command command;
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
        } else {
            const auto* mode =
                std::find_if(std::begin(kModes), std::end(kModes), [&](const ModeOption& m) {
                    return arg == m.shortName || arg == m.longName;
                });
            if (mode == std::end(kModes)) throw UsageError("unknown option '" + arg + "'");
            if (!command.mode.empty() && mode->target != command.target)
                throw UsageError("'" + arg + "' conflicts with '" + command.mode + "'");
            command.mode = arg;
            command.target = mode->target;
        }
    }
    if (command.mode.empty()) throw UsageError("no mode given: --guess, -s, -e or -j");
    if (command.target != 0 && command.files.size() > 1)
        throw UsageError("extra operand '" + command.files[1] + "': " + command.mode +
                         " takes at most one FILE");
    if (command.files.empty()) command.files.push_back("-");
    return command;
}

int Guess(const std::vector<std::string>& files) {
    int status = 0;
    for (const std::string& path : files) {
        std::string line;
        try {
            const Input input(path);
            const int code = kanjicode::GuessKanjiCode(input.Text());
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

int Convert(const std::string& path, int target) {
    const Input input(path);
    const std::string_view text = input.Text();
    // Same result as ConvertKanjiCode, without copying text that stays as it is.
    const kanjicode::Converter converter =
        kanjicode::ConverterFor(kanjicode::GuessKanjiCode(text), target);
    if (converter == nullptr)
        WriteAll(text);
    else
        WriteAll(converter(text));
    return 0;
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
        return command.target == 0 ? Guess(command.files)
                                   : Convert(command.files.front(), command.target);
    } catch (const Failure& failure) {
        Report(failure);
        return failure.Status();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kanjicode: %s\n", e.what());
        return 1;
    }
}
