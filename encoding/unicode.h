// Unicode beside the three kanji codes: UTF-8 validation, decoding Shift_JIS, EUC-JP and
// ISO-2022-JP to UTF-8 without loss, encoding UTF-8 back with a chosen fate for what a
// code cannot hold, and the charset decision of a web page. All text is bytes; the
// functions of kanjicode.h keep their own rules and are not changed by these.
//
// Repertoires, from glibc iconv's tables (generated at build time):
// - Shift_JIS is Windows-31J (iconv's CP932): JIS X 0208 as Windows maps it (～ is
//   U+FF5E), the NEC row 13 (①, ㈱), the NEC-selected and IBM extensions, and the
//   user-defined area 0xF040-0xF9FC as U+E000-U+E757.
// - EUC-JP is eucJP-ms (iconv's EUC-JP-MS): the same JIS X 0208 cells and vendor rows,
//   half-width katakana behind SS2 (0x8E), and JIS X 0212 behind SS3 (0x8F); but rows
//   89-92 (leads 0xF9-0xFC), user-defined there, read as the IBM kanji browsers write in
//   them, Windows-31J's 0xED40-0xEEFC (the IBM kanji behind SS3 still read as before).
// - ISO-2022-JP reads its JIS X 0208 (ESC $ B, ESC $ @) and JIS X 0212 (ESC $ ( D) cells
//   with the eucJP-ms tables, so a JIS text reads as the same text in EUC-JP would.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kanjicode {

// The code number of UTF-8, beside the numbers 0-6 of kanjicode.h.
inline constexpr int jcUtf8 = 7;
// UTF-16 in either byte order (unicode_utf16.cpp).
inline constexpr int jcUtf16Le = 8;
inline constexpr int jcUtf16Be = 9;
// EUC-JP as browsers write it, a target only (Utf8ToEucWeb).
inline constexpr int jcEucWeb = 10;
// JIS X 0213 (jisx0213_decode.cpp, jisx0213_encode.cpp): Shift_JIS-2004, EUC-JIS-2004 and
// ISO-2022-JP-2004.
inline constexpr int jcSjis2004 = 11;
inline constexpr int jcEuc2004 = 12;
inline constexpr int jcJis2004 = 13;

// The code of a name the tools take for --from and --to: "sjis", "euc", "jis", "utf8",
// "utf16le", "utf16be" (and "utf16", which is UTF-16LE, as the Encoding Standard reads
// the label), "euc-web" (a target only), "sjis2004", "euc2004", "jis2004" (and the labels
// "shift_jis-2004", "euc-jis-2004", "iso-2022-jp-2004"); -1 for any other.
int CodeFromName(std::string_view name);

// Whether text is valid UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF, no sequence cut at the end). The empty text is valid.
bool IsUtf8(std::string_view text);
// IsUtf8, and at least one multi-byte sequence: what tells UTF-8 text from ASCII.
bool LooksUtf8(std::string_view text);
// Both in one pass over the text; multibyte says nothing where the text is not valid.
struct Utf8Validity {
    bool valid;
    bool multibyte;
};
Utf8Validity CheckUtf8(std::string_view text);

// Invalid UTF-8 read as the Encoding Standard's UTF-8 decoder reads it (and Python's
// 'replace'): each maximal part of a sequence that could have begun a valid one, or else
// each byte that begins none, is one invalid sequence, read as one U+FFFD.
struct InvalidUtf8 {
    std::size_t count = 0;
    std::size_t firstAt = 0; // the byte offset of the first, where count is not 0
    friend bool operator==(const InvalidUtf8&, const InvalidUtf8&) = default;
};
InvalidUtf8 FindInvalidUtf8(std::string_view text);

// Valid UTF-8 of any bytes: each invalid sequence replaced by U+FFFD. Valid text is
// handed back as it is, after one pass of the validator.
struct RepairedUtf8 {
    std::string text;
    InvalidUtf8 invalid;
};
RepairedUtf8 RepairUtf8(std::string text);

// RepairUtf8 for a text that comes in pieces: what each piece gives is what the whole
// text gives there, holding back at most the start of a sequence a piece may cut.
class Utf8Repairer {
public:
    std::string Put(std::string_view piece);
    std::string Finish(); // the end of the text
    // What was replaced so far, offsets counted from the start of the whole text.
    const InvalidUtf8& Invalid() const { return found_; }

private:
    std::string Repair(std::string text);
    std::string held_;
    std::size_t done_ = 0; // bytes of the text repaired
    InvalidUtf8 found_;
};

// "2 invalid UTF-8 sequences replaced by U+FFFD, the first at byte 7", for the tools'
// notes.
std::string InvalidUtf8Note(const InvalidUtf8& found);

// Decoders to UTF-8. Every character of the repertoire comes out; every byte sequence
// that names none becomes U+FFFD. A well-formed code that names no character becomes
// one U+FFFD; a byte that cannot go on a multi-byte code ends it, the U+FFFD stands for
// what came before, and that byte is read again on its own (so markup survives).
std::string SjisToUtf8(std::string_view text);
std::string EucToUtf8(std::string_view text);
// ISO-2022-JP and ISO-2022-JP-2, starting in ASCII: ESC ( B and ESC ( J (read as ASCII,
// as the converters of kanjicode.h and most mail write it), ESC ( I and SO ... SI for
// half-width katakana, ESC $ @ and ESC $ B for JIS X 0208, ESC $ ( D for JIS X 0212,
// ESC $ A for GB 2312, ESC $ ( C for KS C 5601, ESC . A and ESC . F with ESC N for the
// upper halves of ISO 8859-1 and -7, ESC $ ( O and ESC $ ( Q (JIS X 0213 plane 1) for the
// cells it shares with JIS X 0208 (rows 1-8 and 16-84; others give U+FFFD), and ESC & @
// ignored. An unknown escape gives U+FFFD for its ESC. Control bytes stand for
// themselves in every mode; bytes 0x80-0xFF give U+FFFD.
std::string JisToUtf8(std::string_view text);

// UTF-16 to UTF-8: surrogate pairs give the characters beyond the BMP; an unpaired
// surrogate, and an odd byte at the end, give U+FFFD. No byte order mark is taken away.
std::string Utf16LeToUtf8(std::string_view text);
std::string Utf16BeToUtf8(std::string_view text);

// JIS X 0213 to UTF-8, both planes, with the decoders' fate for bad bytes. A cell that is a
// character and a combining mark (か゚) gives both. Bytes below 0x80 are ASCII in each
// (glibc and Python read 0x5C and 0x7E of Shift_JIS-2004 as ¥ and ‾; markup and paths
// would not survive that). Shift_JIS-2004 has half-width katakana on 0xA1-0xDF,
// EUC-JIS-2004 behind SS2 and plane 2 behind SS3 (JIS X 0212 is not read there).
// ISO-2022-JP-2004 starts in ASCII and knows ESC ( B and ESC ( J (ASCII), ESC $ ( Q and
// ESC $ ( O (plane 1), ESC $ ( P (plane 2), ESC $ B and ESC $ @ (the cells of plane 1
// JIS X 0208 has, 1-1-29 there a horizontal bar) and ESC ( I (half-width katakana); any
// other escape gives U+FFFD for its ESC, and control bytes stand for themselves.
std::string Sjis2004ToUtf8(std::string_view text);
std::string Euc2004ToUtf8(std::string_view text);
std::string Jis2004ToUtf8(std::string_view text);

// The decoder of a code number: 2 and 3 JisToUtf8, 4 EucToUtf8, 5 SjisToUtf8, 7 the text
// repaired (RepairUtf8), 8 and 9 the UTF-16 decoders, 11-13 the JIS X 0213 decoders; any
// other code (ASCII, binary, undecided) returns text unchanged.
std::string ToUtf8(std::string_view text, int code);

// What an encoder does with a character its target cannot hold, and with each invalid
// UTF-8 sequence (taken as one U+FFFD, which no target holds).
enum class Unmappable {
    Reference, // write an HTML numeric character reference, "&#x1F600;" (uppercase hex)
    Fail,      // stop there
};

struct Encoded {
    // The encoded text; after a Fail, the encoding of everything before the character.
    std::string text;
    // Byte offset in the input of the first character the target cannot hold (or of the
    // first invalid sequence); none when every character was encoded.
    std::optional<std::size_t> unmappableAt;
    // That character, U+FFFD for an invalid sequence.
    char32_t unmappable = 0;
};

// Encoders from UTF-8: Windows-31J, eucJP-ms, and ISO-2022-JP with the eucJP-ms
// repertoire (ESC $ B for JIS X 0208 and its vendor rows, ESC $ ( D for JIS X 0212,
// ESC ( B back to ASCII before the end). ISO-2022-JP has no half-width katakana: they
// become full-width, a following sound mark folded in, as SjisToJis does. Characters are
// mapped as iconv maps them (U+301C and U+FF5E both give ～, U+00A5 gives 0x5C in
// Shift_JIS and EUC-JP).
Encoded Utf8ToSjis(std::string_view text, Unmappable fate);
Encoded Utf8ToEuc(std::string_view text, Unmappable fate);
Encoded Utf8ToJis(std::string_view text, Unmappable fate);
// EUC-JP for text meant for browsers, as the Encoding Standard's encoder writes it: JIS
// X 0208 with the NEC row 13 and the IBM kanji in rows 89-92 (lead bytes 0xF9-0xFC), each
// character at its first cell; half-width katakana behind SS2; U+00A5 as 0x5C, U+203E as
// 0x7E, U+2212 as U+FF0D's code; no JIS X 0212 (丂 has no code).
Encoded Utf8ToEucWeb(std::string_view text, Unmappable fate);
// UTF-8 to UTF-16, without a byte order mark. Every character maps; an invalid UTF-8
// sequence is the unmappable one: Fail stops before the first, Reference writes each as
// U+FFFD (no reference is needed in UTF-16), and unmappableAt names the first.
Encoded Utf8ToUtf16Le(std::string_view text, Unmappable fate);
Encoded Utf8ToUtf16Be(std::string_view text, Unmappable fate);
// UTF-8 to JIS X 0213, each character at its cell as glibc's EUC-JISX0213 writes it, a
// character and the combining mark after it at their one cell where there is one.
// Shift_JIS-2004 writes U+00A5 and U+203E as 0x5C and 0x7E, as iconv does.
// ISO-2022-JP-2004 writes the cells JIS X 0208 has behind ESC $ B (U+2015 as 1-1-29
// there), the others behind ESC $ ( Q and ESC $ ( P, half-width katakana full-width as
// Utf8ToJis does, and ends in ASCII.
Encoded Utf8ToSjis2004(std::string_view text, Unmappable fate);
Encoded Utf8ToEuc2004(std::string_view text, Unmappable fate);
Encoded Utf8ToJis2004(std::string_view text, Unmappable fate);
// The encoder of a target: 2 Utf8ToJis, 4 Utf8ToEuc, 5 Utf8ToSjis, 8 and 9 the UTF-16
// encoders, 10 Utf8ToEucWeb, 11-13 the JIS X 0213 encoders; any other target returns text
// unchanged with nothing unmappable.
Encoded FromUtf8(std::string_view text, int target, Unmappable fate);

// The charset of a page and what decided it.
enum class CharsetSource {
    Bom,      // a UTF-8 or UTF-16 byte order mark opens the body
    Header,   // the charset parameter of the reply's Content-Type
    Meta,     // <meta charset> or <meta http-equiv content> in the first 1024 bytes
    Detected, // the body is valid UTF-8 with a multi-byte sequence, or nearly
    Guess,    // GuessKanjiCode
    Scored,   // BreakTie, where GuessKanjiCode left EUC-JP or Shift_JIS open
};

struct PageCharset {
    int code; // jcUtf8, jcUtf16Le, jcUtf16Be, a JIS X 0213 code, or a number of GuessKanjiCode
              // (0-6)
    CharsetSource source;
    // A UTF-8 page's invalid sequences (FindInvalidUtf8), which it is read with as U+FFFD.
    InvalidUtf8 invalid = {};
    friend bool operator==(const PageCharset&, const PageCharset&) = default;
};

// Decides the charset of a page from its body and the value of its Content-Type header
// (empty when there is none). In this order, the first that applies wins:
// 1. A UTF-8 or UTF-16 byte order mark: the page says so in its first bytes.
// 2. The header's charset parameter, then 3. the meta prescan (of HTML only: text/html,
//    application/xhtml+xml, or no type): the label the server or the author gave. A
//    UTF-8 label decides. A Shift_JIS, EUC-JP or ISO-2022-JP label gives way to a body
//    that is valid UTF-8 with a multi-byte sequence (source Detected), and never
//    overrides what GuessKanjiCode decided (2-5, or binary): it decides only where the
//    guess leaves the code open (EUC-JP or Shift_JIS) or found only ASCII; where it
//    disagrees with the guess, the guess wins and the source says Guess. The first
//    recognised label decides; an unknown one is ignored, as if it were absent.
// 4.-6. The text's own, as DecideTextCharset decides it.
// Labels, in any case and with surrounding spaces: UTF-8 (utf-8, utf8, unicode-1-1-utf-8,
// unicode11utf8, unicode20utf8, x-unicode20utf8), Shift_JIS (shift_jis, shift-jis, sjis,
// ms_kanji, ms932, csshiftjis, windows-31j, cp932, x-sjis), EUC-JP (euc-jp, x-euc-jp,
// cseucpkdfmtjapanese, eucjp-ms, euc-jp-ms), ISO-2022-JP (iso-2022-jp, csiso2022jp,
// iso-2022-jp-1, iso-2022-jp-2, iso-2022-jp-3), UTF-16LE (utf-16, utf-16le, unicode,
// ucs-2, csunicode, iso-10646-ucs-2, unicodefeff), UTF-16BE (utf-16be, unicodefffe). A
// meta that names UTF-16 means UTF-8: the prescan could read it only as ASCII. Browsers
// know no JIS X 0213 label; here shift_jis-2004 and shift_jisx0213, euc-jis-2004 and
// euc-jisx0213, iso-2022-jp-2004 name the JIS X 0213 codes and count as Shift_JIS, EUC-JP
// and ISO-2022-JP beside the guess, whose agreement keeps them.
PageCharset DecidePageCharset(std::string_view body, std::string_view contentType);

// The charset of a text without a label, in this order:
// 4. Valid UTF-8 with a multi-byte sequence (LooksUtf8): no legacy text is valid UTF-8
//    by chance beyond a few bytes. So too text that is UTF-8 but for a few invalid
//    sequences (at most one in 1000 characters) where GuessKanjiCode found EUC-JP,
//    Shift_JIS or binary or left the code open, and neither legacy reading scores as Japanese
//    (ScoreReading above 0): a few bad bytes do not make a UTF-8 text Shift_JIS.
// 5. GuessKanjiCode, and where it leaves EUC-JP or Shift_JIS open, 6. BreakTie.
PageCharset DecideTextCharset(std::string_view text);

// The tie-breaker for text valid as both EUC-JP and Shift_JIS (unicode_score.cpp).
// ScoreReading scores the text read as code (jcEuc or jcSjis) by the characters it
// gives: kana, level 1 kanji and Japanese punctuation count for it; half-width kana,
// level 2 kanji, JIS X 0212, vendor rows, unassigned cells, control bytes and bytes
// that form no code count against it. BreakTie returns the code whose reading scores
// clearly higher, Japanese-looking on its own, else jcEucOrSjis.
int ScoreReading(std::string_view text, int code);
int BreakTie(std::string_view text);

// The code a charset label names (jcUtf8, jcSjis, jcEuc, jcJis, jcUtf16Le, jcUtf16Be or a
// JIS X 0213 code), -1 for an unknown one.
int CharsetFromLabel(std::string_view label);

// The names for messages and status lines: "UTF-8", "UTF-16LE", "UTF-16BE", "Shift_JIS",
// "EUC-JP", "ISO-2022-JP" (for 2 and 3), "US-ASCII", "binary", "undecided" (6),
// "Shift_JIS-2004", "EUC-JIS-2004", "ISO-2022-JP-2004", "unknown" for other numbers; and "bom",
// "header", "meta", "detected", "guess", "scored".
std::string_view CharsetName(int code);
std::string_view CharsetSourceName(CharsetSource source);

} // namespace kanjicode
