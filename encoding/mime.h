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

// The text of one encoded word (all of text), or nothing where it is not one.
std::optional<std::string> DecodeEncodedWord(std::string_view text);

} // namespace kanjicode
