/*
 * Routes a code number to its converter: ToUtf8 picks a decoder to UTF-8, and FromUtf8 picks an
 * encoder that takes the fate for unmappable characters. A code with no converter passes the bytes
 * through as they are.
 */
#include "encoding/unicode.h"

#include "encoding/kanjicode.h"

#include <string>

namespace kanjicode {

std::string ToUtf8(std::string_view text, int code) {
    switch (code) {
    case jcJis:
    case jcJisOld: return JisToUtf8(text);
    case jcEuc: return EucToUtf8(text);
    case jcSjis: return SjisToUtf8(text);
    // UTF-8 input is only repaired, each invalid sequence becoming U+FFFD; the count and offset of
    // what was replaced are dropped here.
    case jcUtf8: return RepairUtf8(std::string(text)).text;
    case jcUtf16Le: return Utf16LeToUtf8(text);
    case jcUtf16Be: return Utf16BeToUtf8(text);
    case jcSjis2004: return Sjis2004ToUtf8(text);
    case jcEuc2004: return Euc2004ToUtf8(text);
    case jcJis2004: return Jis2004ToUtf8(text);
    default: return std::string(text);
    }
}

Encoded FromUtf8(std::string_view text, int target, Unmappable fate) {
    switch (target) {
    case jcJis: return Utf8ToJis(text, fate);
    case jcEuc: return Utf8ToEuc(text, fate);
    case jcSjis: return Utf8ToSjis(text, fate);
    case jcEucWeb: return Utf8ToEucWeb(text, fate);
    case jcUtf16Le: return Utf8ToUtf16Le(text, fate);
    case jcUtf16Be: return Utf8ToUtf16Be(text, fate);
    case jcSjis2004: return Utf8ToSjis2004(text, fate);
    case jcEuc2004: return Utf8ToEuc2004(text, fate);
    case jcJis2004: return Utf8ToJis2004(text, fate);
    // The text is copied unchanged, with unmappableAt empty and unmappable 0, so nothing is
    // reported as unmappable.
    default: return {std::string(text), {}, 0};
    }
}

} // namespace kanjicode
