// Shared by the tests and the benchmarks: generated Japanese pages and glibc iconv,
// the peer the converters are checked and measured against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace testsupport {

// A byte string from byte values, and back as hex for readable failure messages.
std::string Bytes(std::initializer_list<int> bytes);
std::string Hex(std::string_view bytes);

// About `bytes` bytes of EUC-JP text that reads like a Japanese web page: mostly kanji
// and kana, with ASCII markup and numbers and CR LF line ends, always ending in CR LF.
// With halfwidthKana, some katakana runs are half-width (SS2 pairs).
// The same seed gives the same page.
std::string EucPage(std::size_t bytes, std::uint32_t seed, bool halfwidthKana = false);

// About `bytes` bytes of EUC-JP that changes between digits and kanji every one to
// `longest` characters, as prices, dates and tables do, with a CR LF now and then and at
// the end: in JIS, an escape at every change.
std::string SwitchingEucPage(std::size_t bytes, std::uint32_t seed, int longest);

// One iconv(3) conversion descriptor; throws std::runtime_error on any failure,
// an invalid or incomplete input included.
class Iconv {
public:
    Iconv(const char* from, const char* to);
    ~Iconv();
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    std::string operator()(std::string_view in);
    // Appends the conversion to out, reusing its capacity; returns false where iconv
    // refuses the input (out then holds what came before the refused byte).
    bool Convert(std::string_view in, std::string& out);
    // The whole of in converted into room by one call and the flush after it, as a peer
    // is timed in the benchmarks; false where iconv refuses the input or room is short.
    bool ConvertInto(std::string_view in, std::span<char> room);

private:
    void* cd_;
};

// Gives a module variable a value for one scope and puts the old one back at its end,
// also when an assertion leaves the test early.
template <class T> class ScopedValue {
public:
    ScopedValue(T& variable, std::type_identity_t<T> value)
        : variable_(variable), saved_(std::move(variable)) {
        variable_ = std::move(value);
    }
    ~ScopedValue() { variable_ = std::move(saved_); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& variable_;
    T saved_;
};

// A temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes a file of the folder and returns its path.
    std::string Write(const std::string& name, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

// A whole file's bytes; empty where it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Whether a hosts file in the format of hosts(5) maps "localhost" to 127.0.0.1 or ::1:
// only then does a lookup of localhost end in the file rather than at the network's
// resolver. HostsFileNamesLocalhost reads /etc/hosts; false where it cannot be read.
bool HostsTextNamesLocalhost(std::string_view hosts);
bool HostsFileNamesLocalhost();

} // namespace testsupport
