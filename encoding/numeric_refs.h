// HTML numeric character references (&#NNNN; and &#xHHHH;) in UTF-8 text that comes in
// pieces, decoded into the characters they name: the inverse of the encoders'
// Unmappable::Reference. A reference to no character (0, a surrogate, past U+10FFFF) or
// without its ';' stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace kanjicode {

class NumericRefs {
public:
    // A reference cut at the end of the piece waits for the next.
    std::string Put(std::string_view piece);
    std::string Finish();

private:
    std::string Decode(std::string_view text, bool end);
    std::string held_;
};

} // namespace kanjicode
