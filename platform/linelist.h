#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The platform's string list, as the units use it to normalise line ends.
class TStringList {
public:
    // Splits text into lines at CR, LF and CR LF; a 0x00 byte ends the text and what
    // follows it is dropped. A final line end adds no empty line.
    void SetText(std::string_view text);
    // Every line followed by CR LF, the last one included; empty for no lines.
    std::string Text() const;
    std::size_t Count() const;
    std::string_view operator[](std::size_t index) const;

private:
    // The lines are spans of one copy of the text, so neither splitting nor joining
    // allocates per line.
    struct Line {
        std::size_t offset;
        std::size_t length;
    };
    std::string text_;
    std::vector<Line> lines_;
};

// The text a TStringList set from text gives back, without keeping the lines: one
// pass to size the result and one to fill it.
std::string NormalizeLineEnds(std::string_view text);
// NormalizeLineEnds on text itself, with room for `room` more bytes after it: where the
// capacity holds the result the lines are moved within the text, so a page needs no
// second buffer; otherwise one buffer of the exact size takes its place.
void NormalizeLineEndsInPlace(std::string& text, std::size_t room = 0);
// Makes the line ends of text from `from` on CR LF where the text lies, for a text that
// arrives in pieces: then NormalizeLineEnds on the whole has only the end left to do.
// Bytes before `from` must have been done by an earlier call. A CR at the end waits for
// the byte after it, and a 0x00 ends the work (NormalizeLineEnds drops what follows it).
// Returns where the next call starts, or npos once a 0x00 has been met. The text grows
// by one byte for each line end that was not CR LF, within its capacity: where that lacks
// the room, the text is left as it is and npos returned, the work left to the end.
std::size_t NormalizeLineEndsFrom(std::string& text, std::size_t from);

// Whether NormalizeLineEnds would give text back unchanged: no 0x00, every line end CR
// LF, and one at the end unless text is empty.
bool HasNormalLineEnds(std::string_view text);

} // namespace platform
