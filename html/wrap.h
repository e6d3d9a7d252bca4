// One line of text cut into lines of at most a width of columns, where Unicode line
// breaking allows (UAX #14 through ICU, for locale ja@lb=strict: no line starts with
// 。、」）ー or a small kana, none ends with 「（). A piece wider than a whole line with no
// break in it is cut between characters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unicode/uversion.h>
#include <vector>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace html {

class Lines;

class LineWrapper {
public:
    LineWrapper();
    ~LineWrapper();
    LineWrapper(const LineWrapper&) = delete;
    LineWrapper& operator=(const LineWrapper&) = delete;

    // The lines of text (which holds no '\n') at most width columns each, without
    // trailing blanks; width 0 or less gives text whole. Empty text gives one empty line.
    std::vector<std::string> Wrap(std::string_view text, std::int32_t width, bool cjkWidth);

private:
    void BreakPieces(std::string_view text, Lines& lines);

    std::unique_ptr<icu::BreakIterator> breaker_;
};

} // namespace html
