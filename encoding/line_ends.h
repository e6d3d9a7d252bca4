// Line ends of a text that comes in pieces: CR LF, a lone LF and a lone CR each count as
// one line end, wherever the pieces are cut (a CR at a piece's end waits for the next).
// Every Japanese code here writes CR and LF only as line ends, so this works on any of
// them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kanjicode {

// Rewrites every line end as one kind.
class LineEndWriter {
public:
    // end: "\n", "\r\n" or "\r".
    explicit LineEndWriter(std::string_view end) : end_(end) {}
    std::string Put(std::string_view piece);
    std::string Finish();

private:
    std::string end_;
    bool cr_ = false; // the last piece ended in a CR
};

// Counts the line ends of each kind.
class LineEndCount {
public:
    void Put(std::string_view piece);
    void Finish();
    std::uint64_t Crlf() const { return crlf_; }
    std::uint64_t Lf() const { return lf_; }
    std::uint64_t Cr() const { return cr_; }
    // "CRLF", "LF", "CR", "mixed CRLF/LF" and the like; empty where there are none.
    std::string Describe() const;

private:
    std::uint64_t crlf_ = 0, lf_ = 0, cr_ = 0;
    bool pendingCr_ = false;
};

} // namespace kanjicode
