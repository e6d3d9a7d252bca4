// One input of the kanjicode tool, read a piece at a time with read(2), and what of it
// is held while its code is not yet settled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace kanjicodetool {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Files are read rather than mapped: a mapped file that another program truncates kills
// the reader with SIGBUS.
class Input {
public:
    // "-" is standard input.
    explicit Input(const std::string& path);
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The most one read takes.
    static constexpr std::size_t kChunk = std::size_t{1} << 20;

    std::string Name() const { return path_ == "-" ? "(standard input)" : path_; }
    std::string Quoted() const { return path_ == "-" ? "standard input" : "'" + path_ + "'"; }

    // The next piece, valid until the next call; empty at the end of the input.
    std::string_view Read();
    // Bytes of the input read so far, counted from where it stood when opened.
    std::uint64_t Position() const { return position_; }
    // Whether the input can be read again from an earlier place (a regular file).
    bool Rereadable() const { return S_ISREG(before_.st_mode); }
    // Reads again from position, which was read before (Rereadable only).
    void Rewind(std::uint64_t position);

    [[noreturn]] void Fail() const;

private:
    void CheckUnchanged() const;

    std::string path_;
    const FileDescriptor file_; // none for standard input
    int fd_;
    struct stat before_ {};
    off_t start_ = 0; // where standard input stood, handed over partly read
    std::unique_ptr<char[]> buffer_;
    std::uint64_t position_ = 0;
    bool ended_ = false;
};

// An unnamed file in TMPDIR (or /tmp), gone once it is closed; -1 where none can be made.
int TemporaryFile();

// The text of a pipe read while its code was not settled, to be converted once it is: in
// memory up to a few megabytes, its rest in an unnamed file in TMPDIR (or /tmp), gone
// once it is closed. Where no such file can be made, all of it is kept in memory.
class HeldText {
public:
    explicit HeldText(const Input& input) : input_(input) {}
    void Put(std::string_view text);
    std::uint64_t Size() const { return size_; }
    // The text held, a piece at a time, from its start; empty once all was given.
    std::string_view Next();

    static constexpr std::size_t kInMemory = std::size_t{4} << 20;

private:
    const Input& input_;
    std::string memory_;
    std::optional<FileDescriptor> spill_;
    std::uint64_t size_ = 0;
    bool memoryGiven_ = false;
    bool rewound_ = false;
    std::unique_ptr<char[]> scratch_;
};

} // namespace kanjicodetool
