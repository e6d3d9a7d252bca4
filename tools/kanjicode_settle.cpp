#include "tools/kanjicode_settle.h"

#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "tools/kanjicode_failure.h"

#include <algorithm>
#include <utility>

namespace kanjicodetool {

namespace {

// The length of the UTF-8 sequence lead begins; 0 where it begins none.
std::size_t SequenceLength(char lead) {
    const auto b = static_cast<unsigned char>(lead);
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

constexpr unsigned char kEsc = 0x1B;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The code of the byte order mark text starts with, and the mark's length; code 0 for none.
struct Mark {
    int code = 0;
    std::size_t size = 0;
};
Mark MarkAtStart(std::string_view text) {
    if (text.starts_with(kBom)) return {kanjicode::jcUtf8, kBom.size()};
    if (text.starts_with("\xFF\xFE")) return {kanjicode::jcUtf16Le, 2};
    if (text.starts_with("\xFE\xFF")) return {kanjicode::jcUtf16Be, 2};
    return {};
}

// Whether text, shorter than any mark, may yet be the start of one.
bool MayBeMark(std::string_view text) {
    return text.size() < kBom.size() &&
           (kBom.starts_with(text) || std::string_view("\xFF\xFE").starts_with(text) ||
            std::string_view("\xFE\xFF").starts_with(text));
}

// A byte the guess steps over on its own and every converter copies: no escape, no
// byte of a multi-byte code, none that makes the text binary.
bool Plain(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x08 && b < 0x80 && b != kEsc;
}

// Past this, the guess's window is cut where it can be.
constexpr std::size_t kWindow = std::size_t{4} << 20;

std::size_t ScanLength() {
    return static_cast<std::size_t>(std::max(kanjicode::BinaryScanLimit, std::int32_t{0}));
}

} // namespace

void Utf8Survey::Put(std::string_view piece) {
    if (failed_) return;
    if (carried_ > 0) {
        const std::size_t length = SequenceLength(carry_[0]);
        const std::size_t taken = std::min(length - carried_, piece.size());
        std::copy_n(piece.data(), taken, carry_.data() + carried_);
        carried_ += taken;
        piece.remove_prefix(taken);
        if (carried_ < length) return;
        Check({carry_.data(), length});
        carried_ = 0;
    }
    std::size_t end = piece.size();
    auto byte = [piece](std::size_t i) { return static_cast<unsigned char>(piece[i]); };
    for (int k = 0; k < 3 && end > 0 && (byte(end - 1) & 0xC0) == 0x80; ++k)
        --end;
    if (end > 0 && byte(end - 1) >= 0xC0) --end;
    Check(piece.substr(0, end));
    if (failed_ || end == piece.size()) return;
    const std::size_t length = SequenceLength(piece[end]);
    // A continuation byte here, or a byte that leads nothing, fails whatever follows.
    if (length == 0) {
        failed_ = true;
        return;
    }
    if (piece.size() - end >= length) {
        Check(piece.substr(end));
        return;
    }
    carried_ = piece.size() - end;
    std::copy_n(piece.data() + end, carried_, carry_.data());
}

bool Utf8Survey::Finish() {
    failed_ = failed_ || carried_ > 0 || !multibyte_;
    return !failed_;
}

void Utf8Survey::Check(std::string_view part) {
    const kanjicode::Utf8Validity v = kanjicode::CheckUtf8(part);
    failed_ = failed_ || !v.valid; // a carried sequence may have failed already
    multibyte_ = multibyte_ || v.multibyte;
}

SettledInput::SettledInput(Input& input, const Options& options,
                           std::function<void(std::string_view)> plain)
    : input_(input), options_(options), plain_(std::move(plain)), held_(input) {}

int SettledInput::Settle() {
    if (options_.from) {
        leading_ = false;
        return Named();
    }
    for (;;) {
        std::string_view piece = input_.Read();
        if (piece.empty()) return AtEnd();
        if (seen_) seen_(piece);
        survey_.Put(piece);
        if (leading_) {
            // ASCII converts to itself in every code, so it is written as it comes; only
            // the bytes the binary scan reads are kept for the guess.
            const std::size_t run = static_cast<std::size_t>(
                std::find_if_not(piece.begin(), piece.end(), Plain) - piece.begin());
            const std::size_t scan = ScanLength();
            if (window_.size() < scan)
                window_.append(piece.substr(0, std::min(run, scan - window_.size())));
            if (plain_) plain_(piece.substr(0, run));
            offset_ += run;
            piece.remove_prefix(run);
            if (piece.empty()) continue;
            leading_ = false;
        }
        Hold(piece);
        if (!guess_) Look(piece);
        if (const std::optional<int> code = Decided()) return *code;
    }
}

void SettledInput::Hold(std::string_view text) {
    if (!options_.keep) return;
    heldSize_ += text.size();
    if (input_.Rereadable()) return;
    if (heldSize_ > options_.maxHold)
        throw Failure(input_.Name() + ": the code is not settled within " +
                          std::to_string(options_.maxHold) +
                          " bytes (--max-hold); the rest is not written",
                      1);
    held_.Put(text);
}

// Each look reads all of the window: looking at doubling sizes keeps the looks within
// twice the text.
void SettledInput::Look(std::string_view text) {
    window_.append(text);
    if (offset_ == 0 && !bomLooked_) {
        const Mark mark = MarkAtStart(window_);
        if (mark.code == 0 && MayBeMark(window_)) return;
        bomLooked_ = true;
        if (mark.code != 0) {
            bom_ = true;
            bomCode_ = mark.code;
            offset_ = skip_ = mark.size;
            return;
        }
    }
    if (window_.size() < nextLook_) return;
    if ((guess_ = kanjicode::SettledKanjiCode(window_))) {
        utf8BeforeGuess_ = Utf8Before();
        window_ = std::string();
        return;
    }
    if (window_.size() > kWindow) Cut();
    if (window_.size() > options_.maxHold)
        throw Failure(input_.Name() + ": the code is not settled within " +
                          std::to_string(options_.maxHold) + " bytes (--max-hold)",
                      1);
    nextLook_ = 2 * window_.size();
}

// The guess, undecided so far, goes on at a place k where it starts a step: the bytes
// after it, behind as many plain bytes as its binary scan reads, give the answer the
// whole text gives. A plain byte that no escape before it can reach starts a step where
// the text is all 7-bit; beyond that, one after another byte below 0x40 does too, since a
// step that looks on past a lead byte ends at the first such byte.
void SettledInput::Cut() {
    const std::string_view w = window_;
    const std::size_t high = static_cast<std::size_t>(
        std::find_if(w.begin(), w.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
        w.begin());
    auto low = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x08 && b < 0x40 && b != kEsc;
    };
    std::size_t k = w.size();
    for (; k >= 3; --k) {
        if (!Plain(w[k - 1]) || w[k - 2] == kEsc || w[k - 3] == kEsc) continue;
        if (k <= high || (low(w[k - 1]) && low(w[k - 2]))) break;
    }
    if (k < 3 || k <= ScanLength()) return;
    const std::string_view before = w.substr(0, k);
    const int code = kanjicode::GuessKanjiCode(before);
    if (code != kanjicode::jcAscii && code != kanjicode::jcEucOrSjis) return;
    undecidedBefore_ = undecidedBefore_ || code == kanjicode::jcEucOrSjis;
    const kanjicode::Utf8Validity v = kanjicode::CheckUtf8(before);
    utf8BeforeCut_ = utf8BeforeCut_ || (v.valid && v.multibyte);
    window_ = std::string(ScanLength(), ' ').append(w.substr(k));
}

// Whether a character beyond ASCII, in valid UTF-8, comes before the byte that settled
// the guess: the shortest part of the window the guess settles on.
bool SettledInput::Utf8Before() const {
    if (utf8BeforeCut_) return true;
    const std::string_view w = window_;
    std::size_t lo = 1, hi = w.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (kanjicode::SettledKanjiCode(w.substr(0, mid)))
            hi = mid;
        else
            lo = mid + 1;
    }
    const kanjicode::Utf8Validity v = kanjicode::CheckUtf8(w.substr(0, hi));
    return v.valid && v.multibyte;
}

std::optional<int> SettledInput::Decided() const {
    using namespace kanjicode;
    if (bom_) return bomCode_;
    if (!guess_) return std::nullopt;
    if (survey_.Failed()) return guess_;
    const bool jisOrBinary = *guess_ == jcJis || *guess_ == jcJisOld || *guess_ == jcBinary;
    if (jisOrBinary && !utf8BeforeGuess_) return guess_;
    return std::nullopt;
}

// The code --from names, whose own byte order mark at the start is left out; a UTF-16
// one tells the order where the name leaves it open.
int SettledInput::Named() {
    using namespace kanjicode;
    int code = *options_.from;
    const bool utf16 = code == jcUtf16Le || code == jcUtf16Be;
    if (code != jcUtf8 && !utf16) return code;
    for (std::string_view piece; first_.size() < kBom.size() && !(piece = input_.Read()).empty();)
        first_.append(piece);
    const Mark mark = MarkAtStart(first_);
    if (utf16 && options_.bomDecides && (mark.code == jcUtf16Le || mark.code == jcUtf16Be))
        code = mark.code;
    if (mark.code == code) {
        first_.erase(0, mark.size);
        bom_ = true;
        offset_ = mark.size;
    }
    return code;
}

int SettledInput::AtEnd() {
    using namespace kanjicode;
    if (survey_.Finish()) return jcUtf8;
    if (guess_) return *guess_;
    const int code = GuessKanjiCode(window_);
    return code == jcAscii && undecidedBefore_ ? jcEucOrSjis : code;
}

std::string_view SettledInput::Next() {
    if (!rewound_) {
        rewound_ = true;
        if (input_.Rereadable() && !options_.from) input_.Rewind(offset_);
        if (!first_.empty()) return first_;
    }
    if (!input_.Rereadable() && !options_.from) {
        for (std::string_view held; !(held = held_.Next()).empty();) {
            const std::size_t skipped = std::min(skip_, held.size());
            skip_ -= skipped;
            held.remove_prefix(skipped);
            if (!held.empty()) return held;
        }
    }
    return input_.Read();
}

} // namespace kanjicodetool
