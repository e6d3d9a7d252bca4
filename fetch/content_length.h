// A reply's Content-Length read as HTTP defines the field, for torvane-get's judgement
// of whether a body arrived whole; the window keeps GetContentLength's reading.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Torvane {

struct ContentLength {
    enum Kind {
        None,        // no Content-Length field
        Valid,       // value holds the length
        Invalid,     // a field whose value is no decimal number
        Conflicting, // fields, or a list in one, that give different lengths
    };
    Kind kind = None;
    std::int64_t value = 0;
    std::string text{}; // the value that is invalid or conflicts, as it arrived
};

// Reads the fields of header, a header block as received (CR LF or bare LF, the status
// line first): every field named Content-Length in any case, the whole name only. A
// value is decimal digits, or a list of them separated by commas that all agree (as
// HTTP lets a recipient take "42, 42"); blanks around it are no part of it.
ContentLength ContentLengthOf(std::string_view header);

} // namespace Torvane
