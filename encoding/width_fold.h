// Folding character widths in UTF-8 text that comes in pieces: full-width ASCII (and the
// ideographic space) to ASCII, and half-width katakana to full-width with their sound
// marks joined, as JIS X 0208 has them (as SjisToJis folds them).
#pragma once

#include <string>
#include <string_view>

namespace kanjicode {

class WidthFold {
public:
    WidthFold(bool ascii, bool kana) : ascii_(ascii), kana_(kana) {}
    // The next piece; a character cut at its end, or a kana that a sound mark may
    // follow, waits for the next.
    std::string Put(std::string_view piece);
    std::string Finish();

private:
    std::string Fold(std::string_view text, bool end);

    bool ascii_;
    bool kana_;
    std::string held_;
};

} // namespace kanjicode
