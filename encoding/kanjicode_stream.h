// Converting a text that arrives in pieces (a pipe, a socket), byte for byte as
// ConvertKanjiCode (or the Unicode layer's decoder or encoder) converts it whole, while
// holding back only the bytes since the last place where the text can be cut.
#pragma once

#include "encoding/kanjicode.h"
#include "encoding/unicode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kanjicode {

class StreamConverter {
public:
    // guessed: the text's code, as GuessKanjiCode gives it for the whole text (or
    // SettledKanjiCode for what has come of it); target as for ConvertKanjiCode.
    StreamConverter(int guessed, int target);
    // The Unicode layer's conversions, byte for byte as on the whole text: ToUtf8 of a
    // text in code 2, 3, 4, 5, 8, 9 or 11-13, and FromUtf8 into target 2, 4, 5 or 8-13. With
    // Unmappable::Fail the output ends before the first character the target lacks, as FromUtf8's
    // does, and the rest of the text is taken but not converted.
    static StreamConverter Decoding(int code);
    static StreamConverter Encoding(int target, Unmappable fate);
    // FromUtf8 into target 2, 4, 5, 10 or 11-13 with each character the target lacks, and each
    // invalid sequence (as U+FFFD), replaced by what substitute gives for it (text in
    // the target code, ending in its ASCII mode), and counted.
    using Substitute = std::function<std::string(char32_t)>;
    static StreamConverter Substituting(int target, Substitute substitute);
    // How many characters were substituted so far.
    std::uint64_t Substituted() const { return substituted_; }

    // The next piece of the text: returns what of the text so far can be converted now,
    // and keeps the rest back for the next piece.
    std::string Put(std::string_view piece);
    // The end of the text: what was kept back, converted with the rules for an end.
    std::string Finish();
    // How many bytes are kept back now.
    std::size_t Held() const { return held_.size(); }
    // After an encoding stopped: the byte offset in the whole text of the character the
    // target lacks, and that character, as in Encoded; and whether it is an invalid
    // sequence rather than a U+FFFD in the text.
    std::optional<std::size_t> UnmappableAt() const { return unmappableAt_; }
    char32_t UnmappableCharacter() const { return unmappable_; }
    bool InvalidAtStop() const { return invalid_; }

private:
    using Encoder = Encoded (*)(std::string_view, Unmappable);
    StreamConverter(Converter convert, Encoder encode, Unmappable fate);

    // The conversion of text, the next bytes of the whole.
    std::string Convert(std::string_view text);

    // Where text_ can be cut, so that converting the part before it on its own gives what
    // the whole text gives there; 0 for nowhere yet.
    std::size_t CutPoint();
    std::size_t CutPointAfterAscii();
    std::size_t CutPointByCharacters();
    std::size_t CharacterLength(std::size_t at) const;
    std::size_t CutPointInJis();
    std::size_t CutPointAfterLastAscii();
    std::size_t CutPointDecodingJis();
    std::size_t CutPointInUtf16();

    Converter convert_;
    bool fromJis_;
    bool fromEuc_;
    bool toJis_;
    bool pairs_;           // in JIS kanji mode, the converter takes the bytes two at a time
    bool unicode_ = false; // a decoder or encoder of the Unicode layer
    bool decodingJis_ = false;
    bool decodingUtf16_ = false;
    bool jis2004_ = false; // decoding ISO-2022-JP-2004
    bool bigEndian_ = false;
    Encoder encode_ = nullptr;
    Unmappable fate_ = Unmappable::Reference;
    Substitute substitute_;
    std::uint64_t substituted_ = 0;
    std::size_t done_ = 0; // bytes of the text converted
    std::optional<std::size_t> unmappableAt_;
    char32_t unmappable_ = 0;
    bool invalid_ = false;
    std::string held_;
    // What a cut is looked for in: held_, or while Put runs, held_ and the piece after it
    // (the piece alone where nothing was held).
    std::string_view text_;
    // Bytes of text_ already looked at for a cut: none there, or it was recorded.
    std::size_t looked_ = 0;
    // JIS: the mode at looked_, and the last place found where the text is in Roman mode.
    bool kanji_ = false;
    std::size_t romanCut_ = 0;
    // EUC-JP and Shift_JIS: a place in text_ where the converter starts a character.
    std::size_t character_ = 0;
    // Decoding JIS: the escapes (and SO) that put the decoder in the state it is in at
    // the start of held_, and at the cut CutPoint found.
    std::string restore_;
    std::string restoreAtCut_;
    // The same state by its parts: the escapes designating G0 (none for ASCII) and G2,
    // and whether SO is in force.
    std::string jisG0_, jisG2_, jisG0AtCut_, jisG2AtCut_;
    bool jisShifted_ = false, jisShiftedAtCut_ = false;
};

} // namespace kanjicode
