// Converting a text that arrives in pieces (a pipe, a socket), byte for byte as
// ConvertKanjiCode converts it whole, while holding back only the bytes since the last
// place where the text can be cut.
#pragma once

#include "encoding/kanjicode.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kanjicode {

class StreamConverter {
public:
    // guessed: the text's code, as GuessKanjiCode gives it for the whole text (or
    // SettledKanjiCode for what has come of it); target as for ConvertKanjiCode.
    StreamConverter(int guessed, int target);

    // The next piece of the text: returns what of the text so far can be converted now,
    // and keeps the rest back for the next piece.
    std::string Put(std::string_view piece);
    // The end of the text: what was kept back, converted with the rules for an end.
    std::string Finish();
    // How many bytes are kept back now.
    std::size_t Held() const { return held_.size(); }

private:
    // Where held_ can be cut, so that converting the part before it on its own gives what
    // the whole text gives there; 0 for nowhere yet.
    std::size_t CutPoint();
    std::size_t CutPointAfterAscii();
    std::size_t CutPointByCharacters();
    std::size_t CharacterLength(std::size_t at) const;
    std::size_t CutPointInJis();

    Converter convert_;
    bool fromJis_;
    bool fromEuc_;
    bool toJis_;
    bool pairs_; // in JIS kanji mode, the converter takes the bytes two at a time
    std::string held_;
    // Bytes of held_ already looked at for a cut: none there, or it was recorded.
    std::size_t looked_ = 0;
    // JIS: the mode at looked_, and the last place found where the text is in Roman mode.
    bool kanji_ = false;
    std::size_t romanCut_ = 0;
    // EUC-JP and Shift_JIS: a place in held_ where the converter starts a character.
    std::size_t character_ = 0;
};

} // namespace kanjicode
