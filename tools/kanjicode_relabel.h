// --relabel: the charset declarations of an HTML or XML page rewritten to name the code
// it was converted to, so that a browser reads the converted page right.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kanjicodetool {

// The label a page in code (a target of the tool) declares: "UTF-8", "Shift_JIS",
// "EUC-JP", "ISO-2022-JP", "UTF-16".
std::string_view LabelFor(int code);

// In text, the start of a page (at most its first kPrescan bytes, as a browser's
// prescan reads): the value of each <meta charset=...>, of each charset=... in a
// <meta http-equiv="Content-Type" content="...">, and of the encoding="..." of an XML
// declaration, replaced by label. Text whose first byte past white space is not '<' is
// no page and stays as it is.
std::string Relabel(std::string_view text, std::string_view label);

// Relabel for a text that comes in pieces: its first kPrescan bytes are held back, the
// rest passes as it comes.
class Relabeller {
public:
    static constexpr std::size_t kPrescan = 1024;
    explicit Relabeller(std::string_view label) : label_(label) {}
    std::string Put(std::string_view piece);
    std::string Finish();
    // What Finish would relabel, as it is.
    std::string Unchanged();

private:
    std::string label_;
    std::string head_;
    bool done_ = false;
};

} // namespace kanjicodetool
