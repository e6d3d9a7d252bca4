/*
 * Builds test inputs (byte strings, hex for messages, seeded EUC-JP pages), wraps an iconv(3)
 * descriptor as a reference converter, and provides a self-removing temporary folder and a check
 * of hosts text for a loopback localhost. The page generators draw from one std::mt19937 per call,
 * so a seed fixes the page. Both page generators emit each two-byte character through AppendJis.
 * Iconv resets its descriptor before every conversion, so one object can be reused across
 * unrelated inputs.
 */
#include "tests/support/testsupport.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

// EUC-JP stores a JIS X 0208 character as its row and cell bytes with the high bit set, so row
// 0x24, cell 0x22 becomes 0xA4 0xA2.
void AppendJis(std::string& out, int row, int cell) {
    out += static_cast<char>(row | 0x80);
    out += static_cast<char>(cell | 0x80);
}

} // namespace

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must live in a writable buffer
    // that it then names.
    std::string pattern = (std::filesystem::temp_directory_path() / "torvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, std::string_view bytes) const {
    const std::filesystem::path path = path_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream's state after the write also catches a file that could not be opened.
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return path.string();
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open reads as at its end at once, so an unreadable file gives an
    // empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes)
        out += static_cast<char>(b);
    return out;
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // A space goes before every byte but the first: bytes 0x01 0xAB give "01 AB".
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

std::string EucPage(std::size_t bytes, std::uint32_t seed, bool halfwidthKana) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static constexpr std::string_view kTags[] = {
        "<P>", "<BR>", "<A HREF=\"/index.html\">", "</A>", "<B>", "</B>", "<LI>", "<H2>"};
    std::string out;
    // Each pass may add a whole item after the size check, so the page runs somewhat past `bytes`;
    // the extra reserve covers most of that overrun.
    out.reserve(bytes + 256);
    std::size_t lineStart = 0;
    while (out.size() < bytes) {
        const int kind = pick(0, 99);
        if (kind < 40) { // a run of hiragana, as in the endings of words
            for (int n = pick(1, 6); n > 0; --n)
                AppendJis(out, 0x24, pick(0x21, 0x73));
        } else if (kind < 75) { // kanji of the first level
            for (int n = pick(1, 4); n > 0; --n) {
                const int row = pick(0x30, 0x4F);
                AppendJis(out, row, pick(0x21, row == 0x4F ? 0x53 : 0x7E));
            }
        } else if (kind < 85) { // katakana, some half-width
            for (int n = pick(2, 5); n > 0; --n) {
                if (halfwidthKana && pick(0, 2) == 0) {
                    out += '\x8E';
                    out += static_cast<char>(pick(0xA1, 0xDF));
                } else {
                    AppendJis(out, 0x25, pick(0x21, 0x76));
                }
            }
        } else if (kind < 90) { // punctuation
            AppendJis(out, 0x21, pick(0x21, 0x23));
        } else if (kind < 96) {
            out += kTags[pick(0, 7)];
        } else {
            out += std::to_string(pick(0, 99999));
        }
        // A new limit is drawn for every item, so a line ends at the first item that takes it past
        // the limit drawn then; with a draw of 100, a line at 98 bytes that gains a 6-byte tag
        // ends at 104.
        if (out.size() - lineStart > static_cast<std::size_t>(pick(60, 160))) {
            out += "\r\n";
            lineStart = out.size();
        }
    }
    // The last line ends in CR LF whatever the loop left, as the header promises.
    out += "\r\n";
    return out;
}

std::string SwitchingEucPage(std::size_t bytes, std::uint32_t seed, int longest) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string out;
    out.reserve(bytes + 16);
    while (out.size() < bytes) {
        // One run of one to `longest` digits and then one of as many kanji make a change of code
        // at each boundary.
        for (int n = pick(1, longest); n > 0; --n)
            out += static_cast<char>(pick('0', '9'));
        for (int n = pick(1, longest); n > 0; --n) {
            const int row = pick(0x30, 0x4E);
            AppendJis(out, row, pick(0x21, 0x7E));
        }
        // About one pass in sixteen ends its line.
        if (pick(0, 15) == 0) out += "\r\n";
    }
    out += "\r\n";
    return out;
}

Iconv::Iconv(const char* from, const char* to) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<void*>(-1))
        throw std::runtime_error(std::string("iconv_open ") + from + " -> " + to);
}

Iconv::~Iconv() {
    iconv_close(static_cast<iconv_t>(cd_));
}

bool Iconv::Convert(std::string_view in, std::string& out) {
    const auto cd = static_cast<iconv_t>(cd_);
    // Calling iconv with null input returns the descriptor to its initial shift state, so a
    // previous conversion cannot leak state into this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t used = out.size();
    // Two rounds: the text itself, then the shift back to the initial state.
    for (bool flush : {false, true}) {
        for (;;) {
            // Each round resizes to the bytes already written plus 64 plus twice the unread input:
            // 10 unread bytes after 30 written give a 114-byte string.
            out.resize(used + 64 + srcLeft * 2);
            char* dst = out.data() + used;
            std::size_t dstLeft = out.size() - used;
            const std::size_t r = flush ? iconv(cd, nullptr, nullptr, &dst, &dstLeft)
                                        : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            used = out.size() - dstLeft;
            // E2BIG only means the room ran out; anything else, such as an invalid or truncated
            // sequence, ends the conversion with out trimmed to what was written.
            if (r != static_cast<std::size_t>(-1)) break;
            if (errno != E2BIG) {
                out.resize(used);
                return false;
            }
        }
    }
    out.resize(used);
    return true;
}

bool Iconv::ConvertInto(std::string_view in, std::span<char> room) {
    const auto cd = static_cast<iconv_t>(cd_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = room.data();
    std::size_t dstLeft = room.size();
    constexpr auto kFailed = static_cast<std::size_t>(-1);
    // The flush runs even after a failed body, and the result needs both calls to succeed and all
    // input consumed; no room is ever added.
    const std::size_t body = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    const std::size_t flush = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    return body != kFailed && flush != kFailed && srcLeft == 0;
}

std::string Iconv::operator()(std::string_view in) {
    std::string out;
    if (!Convert(in, out)) throw std::runtime_error("iconv refused the input");
    return out;
}

bool HostsTextNamesLocalhost(std::string_view hosts) {
    std::istringstream lines{std::string(hosts)};
    for (std::string line; std::getline(lines, line);) {
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream fields(line);
        std::string address;
        if (!(fields >> address) || (address != "127.0.0.1" && address != "::1")) continue;
        for (std::string name; fields >> name;)
            if (name == "localhost") return true;
    }
    return false;
}

bool HostsFileNamesLocalhost() {
    std::ifstream file("/etc/hosts", std::ios::binary);
    if (!file) return false;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return HostsTextNamesLocalhost(text);
}

} // namespace testsupport
