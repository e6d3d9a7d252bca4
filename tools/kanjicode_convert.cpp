#include "tools/kanjicode_convert.h"

#include "encoding/kanjicode.h"
#include "encoding/kanjicode_stream.h"
#include "encoding/line_ends.h"
#include "encoding/mime.h"
#include "encoding/numeric_refs.h"
#include "encoding/unicode.h"
#include "encoding/width_fold.h"
#include "tools/kanjicode_failure.h"
#include "tools/kanjicode_input.h"
#include "tools/kanjicode_messages.h"
#include "tools/kanjicode_relabel.h"
#include "tools/kanjicode_settle.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace kanjicodetool {

std::string_view CodeName(int code) {
    static constexpr std::array<std::string_view, 14> kNames = {"ASCII",
                                                                "binary",
                                                                "JIS",
                                                                "JIS(old)",
                                                                "EUC-JP",
                                                                "Shift_JIS",
                                                                "EUC-JP or Shift_JIS",
                                                                "UTF-8",
                                                                "UTF-16LE",
                                                                "UTF-16BE",
                                                                "EUC-JP",
                                                                "Shift_JIS-2004",
                                                                "EUC-JIS-2004",
                                                                "ISO-2022-JP-2004"};
    return code >= 0 && code < static_cast<int>(kNames.size())
               ? kNames[static_cast<std::size_t>(code)]
               : "unknown";
}

bool IsJisX0213(int code) {
    return code == kanjicode::jcSjis2004 || code == kanjicode::jcEuc2004 ||
           code == kanjicode::jcJis2004;
}

bool IsUtf16(int code) {
    return code == kanjicode::jcUtf16Le || code == kanjicode::jcUtf16Be;
}

namespace {

std::string Hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(c));
    return text;
}

// JIS, EUC-JP or Shift_JIS: a code the kanji code unit converts.
bool IsKanjiCode(int code) {
    using namespace kanjicode;
    return code == jcJis || code == jcJisOld || code == jcEuc || code == jcSjis;
}

// The error for the character where an encoding stopped; offset: where the stream's text
// starts in the input.
Failure UnmappableError(const Input& input, const kanjicode::StreamConverter& stream, int target,
                        std::uint64_t offset) {
    const std::string where =
        input.Name() + ": byte " + std::to_string(offset + *stream.UnmappableAt()) + ": ";
    if (stream.InvalidAtStop()) return Failure(where + "invalid UTF-8", 1);
    const std::string c = Hex(stream.UnmappableCharacter());
    return Failure(where + "U+" + c + " has no " + std::string(CodeName(target)) +
                       " code (--html writes it as &#x" + c + ";)",
                   1);
}

// What a character the target lacks becomes, in the target code.
kanjicode::StreamConverter::Substitute SubstituteFor(Unmapped fate, int target) {
    using namespace kanjicode;
    if (fate == Unmapped::Html) return [](char32_t c) { return "&#x" + Hex(c) + ";"; };
    const std::string text =
        fate == Unmapped::Geta ? FromUtf8("〓", target, Unmappable::Fail).text : std::string();
    return [text](char32_t) { return text; };
}

// The conversion of an input in code as a stream, where it has one: between the legacy
// codes, from each of them to UTF-8, from UTF-8 (stopping before a character the target
// lacks, or substituting it; into UTF-16, whose repertoire is all, only invalid UTF-8
// stops it), and UTF-8 as it is.
std::optional<kanjicode::StreamConverter> StreamFor(int code, const Command& command) {
    using namespace kanjicode;
    const int target = command.target;
    if (IsKanjiCode(code) && target != jcUtf8) return StreamConverter(code, target);
    if (IsKanjiCode(code) && target == jcUtf8) return StreamConverter::Decoding(code);
    if (code == jcUtf8 && target == jcUtf8) return StreamConverter(code, target);
    if (code == jcUtf8 && (command.unmapped == Unmapped::Error || IsUtf16(target)))
        return StreamConverter::Encoding(target, Unmappable::Fail);
    if (code == jcUtf8)
        return StreamConverter::Substituting(target, SubstituteFor(command.unmapped, target));
    return std::nullopt;
}

std::string_view EolText(Eol eol) {
    return eol == Eol::Lf ? "\n" : eol == Eol::Crlf ? "\r\n" : "\r";
}

// The converted text on its way out: its charset declarations relabelled and its line
// ends rewritten, where asked.
class Converted {
public:
    Converted(Output& out, Eol eol, std::optional<std::string_view> label) : out_(out) {
        if (eol != Eol::Keep) ends_.emplace(EolText(eol));
        if (label) relabel_.emplace(*label);
    }
    void Put(std::string_view text) {
        if (!relabel_) return Write(text);
        Write(relabel_->Put(text));
    }
    // What follows is written as it is; relabel: false for what is no text of a code.
    void Finish(bool relabel = true) {
        if (relabel_) Write(relabel ? relabel_->Finish() : relabel_->Unchanged());
        if (ends_) out_.Write(ends_->Finish());
    }

private:
    void Write(std::string_view text) { out_.Write(ends_ ? ends_->Put(text) : std::string(text)); }

    Output& out_;
    std::optional<kanjicode::LineEndWriter> ends_;
    std::optional<Relabeller> relabel_;
};

} // namespace

int ConvertOne(const std::string& path, const Command& command, Output& out, FileOutcome& outcome) {
    using namespace kanjicode;
    Input input(path);
    const int target = command.target;
    // UTF-16 has no bytes of ASCII: its line ends are made in the UTF-8 it is encoded from.
    const bool toUtf16 = IsUtf16(target);
    // Nor has it the ASCII declarations --relabel rewrites.
    std::optional<std::string_view> label;
    if (command.relabel) label = LabelFor(target);
    Converted converted(out, toUtf16 ? Eol::Keep : command.eol, toUtf16 ? std::nullopt : label);
    // With steps on the text as Unicode, the input is decoded to UTF-8 for them and
    // encoded again after; without, converted directly.
    std::optional<MimeDecoder> mime;
    std::optional<NumericRefs> refs;
    std::optional<WidthFold> fold;
    std::optional<LineEndWriter> utf16Ends;
    if (command.mimeDecode) mime.emplace();
    if (command.numericRefs) refs.emplace();
    if (command.foldAscii || command.foldKana) fold.emplace(command.foldAscii, command.foldKana);
    std::optional<MimeEncoder> mimeEncode;
    if (command.mimeEncode) mimeEncode.emplace(target == jcUtf8);
    std::optional<Relabeller> utf16Relabel;
    if (toUtf16 && command.eol != Eol::Keep) utf16Ends.emplace(EolText(command.eol));
    if (toUtf16 && label) utf16Relabel.emplace(*label);
    const bool unicodeSteps = mime || refs || fold || mimeEncode || utf16Ends || utf16Relabel;
    // The kanji code unit converts to none of these: they are encoded from UTF-8.
    const bool throughUtf8 = unicodeSteps || toUtf16 || target == jcEucWeb || IsJisX0213(target);
    std::optional<StreamConverter> encoder;
    const auto makeEncoder = [&] {
        if (target != jcUtf8 && !encoder) encoder = StreamFor(jcUtf8, command);
    };
    if (throughUtf8) makeEncoder();
    std::optional<StreamConverter> stream; // the direct conversion, or the decoding
    StreamConverter* stopping = nullptr;   // the one that may stop at a character
    std::uint64_t offset = 0;              // where stream's text starts in the input
    // An encoding that stopped has written all it will.
    auto stopped = [&] {
        if (stopping != nullptr && stopping->UnmappableAt())
            throw UnmappableError(input, *stopping, target, offset);
    };
    auto encode = [&](std::string_view utf8, bool end) {
        if (!encoder) return converted.Put(utf8);
        converted.Put(encoder->Put(utf8));
        if (end) converted.Put(encoder->Finish());
        stopped();
    };
    auto steps = [&](std::string_view utf8, bool end) {
        std::string text = mime ? mime->Put(utf8) : std::string(utf8);
        if (end && mime) text += mime->Finish();
        // Each Put before its Finish: the operands of + are not sequenced.
        if (refs) {
            text = refs->Put(text);
            if (end) text += refs->Finish();
        }
        if (fold) {
            text = fold->Put(text);
            if (end) text += fold->Finish();
        }
        if (mimeEncode) {
            text = mimeEncode->Put(text);
            if (end) text += mimeEncode->Finish();
        }
        if (utf16Relabel) {
            text = utf16Relabel->Put(text);
            if (end) text += utf16Relabel->Finish();
        }
        if (utf16Ends) {
            text = utf16Ends->Put(text);
            if (end) text += utf16Ends->Finish();
        }
        encode(text, end);
    };
    SettledInput settled(input, {command.from, command.fromEitherUtf16, true, command.maxHold},
                         [&](std::string_view text) {
                             if (throughUtf8)
                                 steps(text, false);
                             else
                                 converted.Put(text);
                         });
    int code = settled.Settle();
    // Text valid as both EUC-JP and Shift_JIS is read as the tie-breaker chooses, from
    // a first part of it kept for the purpose; --from has already decided.
    std::string head;
    bool headFirst = false;
    if (code == jcEucOrSjis) {
        for (std::string_view piece; head.size() < kTieSample && !(piece = settled.Next()).empty();)
            head.append(piece);
        code = BreakTie(head);
        headFirst = true;
    }
    auto next = [&]() -> std::string_view {
        if (std::exchange(headFirst, false) && !head.empty()) return head;
        return settled.Next();
    };
    outcome.code = code;
    outcome.fate = Fate::Converted;
    const bool unicode = throughUtf8 || IsUtf16(code) || IsJisX0213(code);
    if (unicode) makeEncoder();
    offset = unicode ? 0 : settled.Offset(); // the leading text went through the steps too
    const bool isText = code != jcBinary && code != jcEucOrSjis;
    if (unicode) {
        stopping = encoder ? &*encoder : nullptr;
        if (IsKanjiCode(code) || IsUtf16(code) || IsJisX0213(code))
            stream = StreamConverter::Decoding(code);
    } else {
        stream = StreamFor(code, command);
        stopping = stream ? &*stream : nullptr;
    }
    // ASCII is its own conversion, but for line ends and labels.
    if (isText && !stream && !unicode) {
        for (std::string_view piece; !(piece = next()).empty();)
            converted.Put(piece);
        converted.Finish();
        return 0;
    }
    if (!isText) {
        if (unicode) steps({}, true);
        converted.Finish(false);
        // Binary and undecided text is no text of a code: it goes on as it is.
        for (std::string_view piece; !(piece = next()).empty();)
            out.Write(piece);
        outcome.fate = code == jcBinary ? Fate::Binary : Fate::Undecided;
        const std::string fate = command.inPlace ? "left untouched" : "written unchanged";
        if (code == jcBinary)
            return RemarkOn(input.Name() + ": binary, " + fate,
                            command.inPlace || command.recursive ? 0 : 1);
        return RemarkOn(input.Name() + ": EUC-JP or Shift_JIS, not decided: " + fate +
                            " (--from names its code)",
                        1);
    }
    // UTF-8 written as UTF-8 or UTF-16 is made valid, its invalid sequences replaced and
    // reported; so is text the guess found no code in (stray bytes) written as UTF-16.
    std::optional<Utf8Repairer> repair;
    if ((code == jcUtf8 && (target == jcUtf8 || toUtf16)) || (code == jcAscii && toUtf16))
        repair.emplace();
    auto write = [&](std::string_view piece, bool end) {
        std::string text = repair ? repair->Put(piece) : std::string(piece);
        if (end && repair) text += repair->Finish();
        if (unicode) return steps(text, end);
        converted.Put(text);
        stopped();
    };
    for (std::string_view piece; !(piece = next()).empty();)
        for (; !piece.empty(); piece.remove_prefix(std::min(piece.size(), Input::kChunk))) {
            const std::string_view chunk = piece.substr(0, Input::kChunk);
            write(stream ? std::string_view(stream->Put(chunk)) : chunk, false);
        }
    write(stream ? stream->Finish() : std::string(), true);
    converted.Finish();
    if (const std::uint64_t n = stopping != nullptr ? stopping->Substituted() : 0; n > 0) {
        const std::string what = command.unmapped == Unmapped::Html   ? "written as references"
                                 : command.unmapped == Unmapped::Geta ? "written as 〓"
                                                                      : "left out";
        RemarkOn(input.Name() + ": " + std::to_string(n) + (n == 1 ? " character" : " characters") +
                     " with no " + std::string(CodeName(command.target)) + " code " + what,
                 0);
    }
    if (repair && repair->Invalid().count != 0) {
        InvalidUtf8 found = repair->Invalid();
        found.firstAt += settled.Offset(); // the leading text went out before the stream
        return RemarkOn(input.Name() + ": " + InvalidUtf8Note(found), 1);
    }
    return 0;
}

std::string_view MarkFor(const Command& command) {
    if (command.target == kanjicode::jcUtf16Le) return "\xFF\xFE";
    if (command.target == kanjicode::jcUtf16Be) return "\xFE\xFF";
    return command.bom ? "\xEF\xBB\xBF" : "";
}

int ConvertInPlaceOne(const std::string& path, const Command& command, FileOutcome& outcome,
                      std::string& line) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        throw Failure("cannot read '" + path + "': " + std::strerror(errno), 2);
    if (!S_ISREG(before.st_mode))
        throw Failure("'" + path + "' is not a regular file: left alone", 1);
    Output out(&path, MarkFor(command), command.dryRun);
    const int status = ConvertOne(path, command, out, outcome);
    if (outcome.fate == Fate::Converted && out.SameAs(path)) outcome.fate = Fate::Already;
    if (command.dryRun) {
        const std::string code(CodeName(outcome.code));
        const std::string target(CodeName(command.target));
        line = path + ": " +
               (outcome.fate == Fate::Converted ? code + ", would be converted to " + target
                : outcome.fate == Fate::Already ? "already " + target + ", left as it is"
                : outcome.fate == Fate::Binary  ? "binary, left untouched"
                                                : code + ", not decided, left untouched") +
               "\n";
        return status;
    }
    if (outcome.fate != Fate::Converted) return status; // the temporary goes
    if (command.backup) {
        const std::string backup = path + *command.backup;
        Output copy(&backup, "");
        Input original(path);
        for (std::string_view piece; !(piece = original.Read()).empty();)
            copy.Write(piece);
        copy.Finish(true, command.fsync);
    }
    out.Finish(true, command.fsync);
    if (command.keepTime) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
            throw Failure("cannot keep the times of '" + path + "': " + std::strerror(errno), 1);
    }
    return status;
}

} // namespace kanjicodetool
