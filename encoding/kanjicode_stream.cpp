#include "encoding/kanjicode_stream.h"

#include "encoding/kanjicode_blocks.h"
#include "encoding/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace kanjicode {

namespace {

constexpr char kEsc = 0x1B;

// Bit k set where text[base + k] is an ESC, for the 64 bytes from base (fewer at the
// end). JIS text has an ESC every few characters: taken from a mask, they cost no
// search and no branch that guesses wrong at each.
std::uint64_t EscMask(std::string_view text, std::size_t base) {
    std::uint64_t mask = 0;
    std::size_t k = 0;
#ifdef __SSE2__
    const auto* bytes = reinterpret_cast<const blocks::Byte*>(text.data()) + base;
    for (; k < 64 && base + k + blocks::kWidth <= text.size(); k += blocks::kWidth)
        mask |= std::uint64_t{blocks::Mask(blocks::Equal(blocks::Load(bytes + k), kEsc))} << k;
#endif
    for (; k < 64 && base + k < text.size(); ++k)
        if (text[base + k] == kEsc) mask |= std::uint64_t{1} << k;
    return mask;
}

bool IsAscii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

// The bytes of the UTF-8 character at the start of text, or of its maximal invalid part
// (at least one byte), as the encoders take them for one character.
std::size_t Utf8Taken(std::string_view text) {
    const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned b = byte(0);
    std::size_t length = 0;
    unsigned lo = 0x80, hi = 0xBF; // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        lo = b == 0xE0 ? 0xA0 : lo;
        hi = b == 0xED ? 0x9F : hi;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        lo = b == 0xF0 ? 0x90 : lo;
        hi = b == 0xF4 ? 0x8F : hi;
    } else {
        return 1;
    }
    std::size_t k = 1;
    for (; k < length && k < text.size(); ++k) {
        const unsigned next = byte(k);
        if (next < (k == 1 ? lo : 0x80u) || next > (k == 1 ? hi : 0xBFu)) break;
    }
    return k;
}

// The escapes JisToUtf8 knows, and which of its sets each designates. A designation of
// ASCII is the state it starts in.
enum class Designates { Nothing, G0, G2, Ascii };

struct JisEscape {
    std::string_view bytes;
    Designates what;
};

constexpr JisEscape kJisEscapes[] = {
    {"\x1B(B", Designates::Ascii}, {"\x1B(J", Designates::Ascii},   {"\x1B$B", Designates::G0},
    {"\x1B$@", Designates::G0},    {"\x1B(I", Designates::G0},      {"\x1B$(B", Designates::G0},
    {"\x1B$(D", Designates::G0},   {"\x1B$(O", Designates::G0},     {"\x1B$(Q", Designates::G0},
    {"\x1B$A", Designates::G0},    {"\x1B$(C", Designates::G0},     {"\x1B.A", Designates::G2},
    {"\x1B.F", Designates::G2},    {"\x1B&@", Designates::Nothing},
};

// The escapes Jis2004ToUtf8 knows: no G2, and SO and SI are control bytes there.
constexpr JisEscape kJis2004Escapes[] = {
    {"\x1B(B", Designates::Ascii}, {"\x1B(J", Designates::Ascii}, {"\x1B$(Q", Designates::G0},
    {"\x1B$(O", Designates::G0},   {"\x1B$(P", Designates::G0},   {"\x1B$B", Designates::G0},
    {"\x1B$@", Designates::G0},    {"\x1B(I", Designates::G0},
};

// The escape at the start of rest, an ESC; none for one the decoder does not know, whose
// ESC it reads on its own.
const JisEscape* FindJisEscape(std::string_view rest, bool jis2004) {
    if (jis2004) {
        for (const JisEscape& e : kJis2004Escapes)
            if (rest.starts_with(e.bytes)) return &e;
        return nullptr;
    }
    for (const JisEscape& e : kJisEscapes)
        if (rest.starts_with(e.bytes)) return &e;
    return nullptr;
}

} // namespace

StreamConverter::StreamConverter(int guessed, int target)
    : convert_(ConverterFor(guessed, target)), fromJis_(guessed == jcJis || guessed == jcJisOld),
      fromEuc_(guessed == jcEuc), toJis_(target == jcJis), pairs_(fromJis_ && target == jcSjis) {}

// The decoders and encoders take each character on its own, with no state between
// them, and a byte below 0x80 never starts a multi-byte code in Shift_JIS, EUC-JP or
// UTF-8: it stands alone or ends a pair. So the text can be cut after any such byte. The
// encoders are back in ASCII mode after one, and fold no sound mark into it.
StreamConverter::StreamConverter(Converter convert, Encoder encode, Unmappable fate)
    : convert_(convert), fromJis_(false), fromEuc_(false), toJis_(false), pairs_(false),
      unicode_(true), encode_(encode), fate_(fate) {}

StreamConverter StreamConverter::Decoding(int code) {
    if (code == jcSjis) return {SjisToUtf8, nullptr, Unmappable::Reference};
    if (code == jcEuc) return {EucToUtf8, nullptr, Unmappable::Reference};
    if (code == jcJis || code == jcJisOld) {
        StreamConverter stream(JisToUtf8, nullptr, Unmappable::Reference);
        stream.decodingJis_ = true;
        return stream;
    }
    // JIS X 0213 in Shift_JIS and EUC-JP form has 7-bit bytes only as ASCII or as a
    // second byte, as the codes it extends.
    if (code == jcSjis2004) return {Sjis2004ToUtf8, nullptr, Unmappable::Reference};
    if (code == jcEuc2004) return {Euc2004ToUtf8, nullptr, Unmappable::Reference};
    if (code == jcJis2004) {
        StreamConverter stream(Jis2004ToUtf8, nullptr, Unmappable::Reference);
        stream.decodingJis_ = true;
        stream.jis2004_ = true;
        return stream;
    }
    if (code == jcUtf16Le || code == jcUtf16Be) {
        StreamConverter stream(code == jcUtf16Le ? Utf16LeToUtf8 : Utf16BeToUtf8, nullptr,
                               Unmappable::Reference);
        stream.decodingUtf16_ = true;
        stream.bigEndian_ = code == jcUtf16Be;
        return stream;
    }
    throw std::invalid_argument("no stream decoding from code " + std::to_string(code));
}

StreamConverter StreamConverter::Encoding(int target, Unmappable fate) {
    if (target == jcJis) return {nullptr, Utf8ToJis, fate};
    if (target == jcEuc) return {nullptr, Utf8ToEuc, fate};
    if (target == jcSjis) return {nullptr, Utf8ToSjis, fate};
    if (target == jcEucWeb) return {nullptr, Utf8ToEucWeb, fate};
    if (target == jcSjis2004) return {nullptr, Utf8ToSjis2004, fate};
    if (target == jcEuc2004) return {nullptr, Utf8ToEuc2004, fate};
    if (target == jcJis2004) return {nullptr, Utf8ToJis2004, fate};
    if (target == jcUtf16Le) return {nullptr, Utf8ToUtf16Le, fate};
    if (target == jcUtf16Be) return {nullptr, Utf8ToUtf16Be, fate};
    throw std::invalid_argument("no stream encoding to code " + std::to_string(target));
}

StreamConverter StreamConverter::Substituting(int target, Substitute substitute) {
    StreamConverter stream = Encoding(target, Unmappable::Fail);
    stream.substitute_ = std::move(substitute);
    return stream;
}

std::string StreamConverter::Put(std::string_view piece) {
    if (unmappableAt_) return {};                                             // stopped
    if (convert_ == nullptr && encode_ == nullptr) return std::string(piece); // as it is
    // With nothing held back, as after most pieces, the piece is converted where it lies
    // and only what follows its cut is copied.
    const bool direct = held_.empty();
    if (!direct) held_.append(piece);
    text_ = direct ? piece : std::string_view(held_);
    const std::size_t cut = CutPoint();
    std::string out = cut == 0 ? std::string() : Convert(text_.substr(0, cut));
    if (cut != 0 && decodingJis_) {
        restore_ = restoreAtCut_;
        jisG0_ = jisG0AtCut_;
        jisG2_ = jisG2AtCut_;
        jisShifted_ = jisShiftedAtCut_;
    }
    if (direct)
        held_.assign(piece.substr(cut));
    else
        held_.erase(0, cut);
    text_ = held_;
    if (cut == 0) return out;
    looked_ -= cut;
    romanCut_ = 0;
    character_ = character_ > cut ? character_ - cut : 0; // a cut starts a character
    return out;
}

std::string StreamConverter::Finish() {
    std::string out = unmappableAt_ || (convert_ == nullptr && encode_ == nullptr) ? std::string()
                                                                                   : Convert(held_);
    held_.clear();
    restore_.clear();
    jisG0_.clear();
    jisG2_.clear();
    jisShifted_ = false;
    text_ = held_;
    looked_ = romanCut_ = character_ = 0;
    kanji_ = false;
    return out;
}

std::string StreamConverter::Convert(std::string_view text) {
    std::string out;
    if (encode_ == nullptr) {
        out = restore_.empty() ? convert_(text) : convert_(restore_ + std::string(text));
    } else if (substitute_) {
        for (std::string_view rest = text;;) {
            Encoded encoded = encode_(rest, Unmappable::Fail);
            out += encoded.text;
            if (!encoded.unmappableAt) break;
            out += substitute_(encoded.unmappable);
            ++substituted_;
            rest.remove_prefix(*encoded.unmappableAt +
                               Utf8Taken(rest.substr(*encoded.unmappableAt)));
        }
    } else {
        Encoded encoded = encode_(text, fate_);
        const std::optional<std::size_t> at = encoded.unmappableAt;
        if (at && fate_ == Unmappable::Fail) {
            unmappableAt_ = done_ + *at;
            unmappable_ = encoded.unmappable;
            invalid_ =
                encoded.unmappable == 0xFFFD && !text.substr(*at).starts_with("\xEF\xBF\xBD");
        }
        out = std::move(encoded.text);
    }
    done_ += text.size();
    return out;
}

std::size_t StreamConverter::CutPoint() {
    if (decodingJis_) return CutPointDecodingJis();
    if (decodingUtf16_) return CutPointInUtf16();
    if (unicode_) return CutPointAfterLastAscii();
    return fromJis_ ? CutPointInJis() : CutPointAfterAscii();
}

// UTF-16 is cut between code units, but not inside a surrogate pair: a high surrogate
// as the last unit waits for its low one.
std::size_t StreamConverter::CutPointInUtf16() {
    std::size_t cut = text_.size() & ~std::size_t{1};
    if (cut >= 2) {
        const auto hi = static_cast<unsigned char>(text_[cut - (bigEndian_ ? 2 : 1)]);
        if (hi >= 0xD8 && hi <= 0xDB) cut -= 2;
    }
    looked_ = text_.size();
    return cut;
}

std::size_t StreamConverter::CutPointAfterLastAscii() {
    const std::size_t from = looked_;
    looked_ = text_.size();
    for (std::size_t k = text_.size(); k-- > from;)
        if (IsAscii(text_[k])) return k + 1;
    return 0;
}

// From EUC-JP and Shift_JIS: a byte below 0x80 is a character of its own or the second
// byte of one, never a first byte. So one that follows another stands alone: a character
// ends there, no pair, kana fold or escape reaches past it, and the converters to JIS
// are back in Roman mode, as a converter that starts after it begins.
std::size_t StreamConverter::CutPointAfterAscii() {
    const std::size_t from = looked_ > 0 ? looked_ : 1;
    looked_ = text_.size();
    for (std::size_t k = text_.size(); k-- > from;)
        if (IsAscii(text_[k]) && IsAscii(text_[k - 1])) return k + 1;
    return CutPointByCharacters();
}

// Where no two 7-bit bytes meet (lines of kanji with LF line ends), the characters are
// followed from one known to start, as the converter reads them: into JIS the text can
// be cut after a 7-bit character, where the converter is back in Roman mode; into the
// other codes after any character, since nothing there looks past a character.
std::size_t StreamConverter::CutPointByCharacters() {
    std::size_t cut = 0;
    std::size_t at = character_;
    while (at < text_.size()) {
        const std::size_t length = CharacterLength(at);
        if (length == 0) break;
        if (!toJis_ || IsAscii(text_[at])) cut = at + length;
        at += length;
    }
    character_ = at;
    return cut;
}

// Where the converter's next character starts, after the one at at; 0 while that
// depends on bytes still to come. A lead byte takes the next byte, whatever it is; a
// lead byte as the last byte of the text is copied, so it waits for what follows. A
// half-width kana may take a sound mark after it, itself a character on its own: that
// moves no later start, and a 7-bit character is never a mark.
std::size_t StreamConverter::CharacterLength(std::size_t at) const {
    const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(text_[i]); };
    const unsigned c = byte(at);
    const bool more = at + 1 < text_.size();
    if (c < 0x80) return 1;
    if (fromEuc_ && !toJis_ && (c == 0x80 || c == 0xFF)) return 1; // as EucToSjis takes them
    if (!fromEuc_ && c >= 0xA1 && c <= 0xDF) return 1;             // a Shift_JIS kana
    if (!more) return 0;
    // Into JIS an SS2 before a byte that names no kana stands alone.
    if (fromEuc_ && toJis_ && c == 0x8E) {
        const unsigned k = byte(at + 1) & 0x7F;
        return k >= 0x21 && k <= 0x5F ? 2 : 1;
    }
    return 2;
}

// From JIS: the text can be cut wherever it is in Roman mode, outside an escape
// sequence, since the converter starts in that mode. The escapes are followed from
// looked_ on as the converter reads them: in kanji mode into Shift_JIS the bytes go in
// pairs, and only an ESC where a pair would start is one; the byte after a sequence
// belongs to the new mode, and its pair takes one more.
std::size_t StreamConverter::CutPointInJis() {
    const std::string_view held = text_;
    // In locals: the members could alias the text, and would be stored at every escape.
    bool kanji = kanji_;
    std::size_t romanCut = romanCut_;
    std::size_t pos = looked_; // where the converter's pairs start, in kanji mode
    std::size_t from = pos;    // where the next ESC is looked for
    std::size_t base = from;   // the ESCs of the 64 bytes from base are in mask
    std::uint64_t mask = EscMask(held, base);
    for (;;) {
        if (from >= base + 64) {
            base = from;
            mask = EscMask(held, base);
        } else {
            mask &= ~std::uint64_t{0} << (from - base);
        }
        if (mask == 0) {
            if (base + 64 < held.size()) {
                base = from = base + 64;
                mask = EscMask(held, base);
                continue;
            }
            if (!kanji) romanCut = held.size();
            looked_ = kanji && pairs_ ? pos + (held.size() - pos) / 2 * 2 : held.size();
            break;
        }
        const std::size_t esc = base + static_cast<std::size_t>(__builtin_ctzll(mask));
        if (kanji && pairs_ && (esc - pos) % 2 != 0) { // the second byte of a pair
            from = esc + 1;
            continue;
        }
        if (!kanji) romanCut = esc;
        if (esc + 5 > held.size()) { // the sequence and what it reaches may not be all here
            looked_ = esc;
            break;
        }
        const char mode = held[esc + 1]; // as the converter reads it: '$' kanji, '(' Roman
        if (mode == '$') kanji = true;
        if (mode == '(') kanji = false;
        pos = from = esc + 4 + (kanji && pairs_ ? 1 : 0);
    }
    kanji_ = kanji;
    romanCut_ = romanCut;
    return romanCut;
}

// Decoding JIS: every byte below 0x21 but ESC ends a character in every mode, and an
// ESC starts one, so the text is cut after the last such byte or before the last ESC;
// not before an ESC that follows ESC N, which would read it as its character. The
// decoder's state there (the sets designated, SO) is carried by the escapes that made
// it, put before the next part, where they write nothing.
std::size_t StreamConverter::CutPointDecodingJis() {
    const std::string_view text = text_;
    std::size_t cut = 0;
    for (std::size_t k = text.size(); k > looked_; --k) {
        const auto b = static_cast<unsigned char>(text[k - 1]);
        if (b >= 0x21) continue;
        if (b != kEsc) {
            cut = k;
            break;
        }
        if (k >= 3 && text[k - 3] == kEsc && text[k - 2] == 'N') continue;
        cut = k - 1;
        break;
    }
    looked_ = text.size();
    if (cut == 0) return 0;
    // Each escape is read on its own bytes, and SO and SI stand alone, so the state at
    // the cut is that of the last designation of each set and the last SO or SI, found
    // from the end (G2's escapes, rare, by their own two bytes).
    const std::string_view part = text.substr(0, cut);
    std::string g0 = jisG0_, g2 = jisG2_;
    for (std::size_t end = part.size(); end > 0;) {
        const auto* esc = static_cast<const char*>(::memrchr(part.data(), kEsc, end));
        if (esc == nullptr) break;
        const std::size_t at = static_cast<std::size_t>(esc - part.data());
        const JisEscape* e = FindJisEscape(part.substr(at), jis2004_);
        if (e != nullptr && (e->what == Designates::Ascii || e->what == Designates::G0)) {
            g0 = e->what == Designates::Ascii ? std::string() : std::string(e->bytes);
            break;
        }
        end = at;
    }
    for (std::size_t from = 0; !jis2004_;) {
        const auto* hit =
            static_cast<const char*>(::memmem(part.data() + from, part.size() - from, "\x1B.", 2));
        if (hit == nullptr) break;
        const std::size_t at = static_cast<std::size_t>(hit - part.data());
        if (const JisEscape* e = FindJisEscape(part.substr(at), false); e != nullptr) g2 = e->bytes;
        from = at + 2;
    }
    bool shifted = jisShifted_;
    const auto last = [part](char c) -> std::ptrdiff_t {
        const auto* p = static_cast<const char*>(::memrchr(part.data(), c, part.size()));
        return p == nullptr ? -1 : p - part.data();
    };
    const std::ptrdiff_t so = jis2004_ ? -1 : last(0x0E), si = jis2004_ ? -1 : last(0x0F);
    if (so >= 0 || si >= 0) shifted = so > si;
    jisG0AtCut_ = g0;
    jisG2AtCut_ = g2;
    jisShiftedAtCut_ = shifted;
    restoreAtCut_ = g0 + g2 + (shifted ? "\x0E" : "");
    return cut;
}

} // namespace kanjicode
