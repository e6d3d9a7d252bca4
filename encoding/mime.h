// RFC 2047 encoded-words in text that comes in pieces, decoded into UTF-8: B and Q words
// in ISO-2022-JP, Shift_JIS, EUC-JP, UTF-8 and US-ASCII. The white space between two
// adjacent words (a folded line included) goes; a malformed word, or one in another
// charset, stays as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kanjicode {

class MimeDecoder {
public:
    // A word, or the white space after one, cut at the end of the piece waits for the next.
    std::string Put(std::string_view piece);
    std::string Finish();

private:
    std::string Decode(bool end);
    std::string held_;
    bool afterWord_ = false; // the last thing written was a decoded word
};

// Each line of UTF-8 text that has a character beyond ASCII written as RFC 2047 B
// encoded-words, in ISO-2022-JP (or UTF-8 where asked, or where the line has a
// character ISO-2022-JP lacks), as a mail header wants them: the ASCII words before
// the first word with such a character stay as they are, the rest of the line goes into
// words of at most 75 bytes, each on a line of at most 76 (folded before each word
// after the first, with the line's own end and a space). A line of over 1 MiB is
// encoded in parts, folded between them, so that memory stays bounded.
class MimeEncoder {
public:
    explicit MimeEncoder(bool utf8) : utf8_(utf8) {}
    std::string Put(std::string_view piece);
    std::string Finish();

    static constexpr std::size_t kLongestWord = 75;
    static constexpr std::size_t kLongestLine = 76;

private:
    // One line's text; end: its line end, empty at the end of the text or of a part
    // (part: more of the line follows).
    std::string Line(std::string_view text, std::string_view end, bool part);

    bool utf8_;
    std::string held_;
    bool continued_ = false;  // the line's first part was encoded already
    std::string fold_ = "\n"; // the line end of the line in parts
};

// The text of one encoded word (all of text), or nothing where it is not one.
std::optional<std::string> DecodeEncodedWord(std::string_view text);

} // namespace kanjicode
