// The accuracy of the tie-breaker (BreakTie) and of the decision for unlabelled text
// (DecideTextCharset) on short Japanese texts: the Japanese man pages on this machine
// (zcat'ed into one UTF-8 file, the argument) cut into pieces of 10 to 200 bytes in
// EUC-JP and in Shift_JIS (both by iconv). For the pieces GuessKanjiCode leaves open it
// prints the share BreakTie decides right, leaves open and decides wrong, and the same for
// the decision over every piece; the wrong share is to stay at most 0.1 %.
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "tests/support/testsupport.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct Tally {
    long right = 0, open = 0, wrong = 0;
    void Count(int got, int want) {
        if (got == want)
            ++right;
        else if (got == kanjicode::jcEucOrSjis)
            ++open;
        else
            ++wrong;
    }
    void Print(const char* what) const {
        const double all = static_cast<double>(right + open + wrong);
        std::printf("%-44s %8ld pieces: right %6.2f %%, open %6.2f %%, wrong %6.3f %%\n", what,
                    right + open + wrong, 100.0 * static_cast<double>(right) / all,
                    100.0 * static_cast<double>(open) / all,
                    100.0 * static_cast<double>(wrong) / all);
    }
};

bool Starts(unsigned char c) {
    return (c & 0xC0) != 0x80;
}

} // namespace

int main(int argc, char** argv) {
    using namespace kanjicode;
    if (argc != 2) {
        std::fprintf(stderr, "usage: charset_score_bench UTF8-TEXT\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    testsupport::Iconv toEuc("UTF-8", "EUC-JP-MS"), toSjis("UTF-8", "CP932");
    Tally tie[2], decided[2];
    // Pieces start every 13 characters and grow a few characters at a time, so that each
    // length from 10 to 200 bytes is met many times.
    for (std::size_t start = 0; start < text.size(); start += 13) {
        while (start < text.size() && !Starts(static_cast<unsigned char>(text[start])))
            ++start;
        std::size_t end = start;
        for (int chars = 0; end < text.size() && chars < 100; ++chars) {
            ++end;
            while (end < text.size() && !Starts(static_cast<unsigned char>(text[end])))
                ++end;
            if (chars % 3 != 2) continue;
            const std::string_view piece(text.data() + start, end - start);
            for (const int code : {jcEuc, jcSjis}) {
                std::string bytes;
                if (!(code == jcEuc ? toEuc : toSjis).Convert(piece, bytes)) continue;
                if (bytes.size() < 10 || bytes.size() > 200) continue;
                const std::size_t k = code == jcEuc ? 0 : 1;
                const int guess = GuessKanjiCode(bytes);
                if (guess == jcAscii) continue; // nothing to tell
                if (guess == jcEucOrSjis) tie[k].Count(BreakTie(bytes), code);
                const PageCharset page = DecideTextCharset(bytes);
                decided[k].Count(page.code == jcEucOrSjis ? jcEucOrSjis : page.code, code);
            }
        }
    }
    tie[0].Print("BreakTie, EUC-JP the guess left open");
    tie[1].Print("BreakTie, Shift_JIS the guess left open");
    decided[0].Print("DecideTextCharset, every EUC-JP piece");
    decided[1].Print("DecideTextCharset, every Shift_JIS piece");
    return 0;
}
