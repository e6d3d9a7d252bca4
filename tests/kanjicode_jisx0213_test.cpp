// Shift_JIS-2004, EUC-JIS-2004 and ISO-2022-JP-2004 against glibc's iconv (SHIFT_JISX0213,
// EUC-JISX0213, ISO-2022-JP-3) and Python's codecs (shift_jis_2004, euc_jis_2004,
// iso2022_jp_2004), code by code in both directions; the cells of two characters; bad
// input; CPython's own test files; the labels.
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "encoding/utf8_append.h"
#include "tests/support/run_program.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kanjicode;
using testsupport::Bytes;
using testsupport::Hex;
using testsupport::Iconv;

const std::string kFffd = "\xEF\xBF\xBD";

std::string Utf8(char32_t c) {
    std::string out;
    AppendUtf8(out, c);
    return out;
}

std::string FromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Python's codec on each input, decoding to UTF-8 or encoding from it; none where it
// refuses. One process for the whole list.
std::vector<std::optional<std::string>> AskPython(const char* codec, bool decode,
                                                  const std::vector<std::string>& inputs) {
    static constexpr const char* kScript = R"(
import sys
codec, decode = sys.argv[1], sys.argv[2] == 'decode'
out = []
for line in sys.stdin:
    data = bytes.fromhex(line.strip())
    try:
        r = data.decode(codec).encode('utf-8') if decode else data.decode('utf-8').encode(codec)
        out.append(r.hex() or '=')
    except (UnicodeDecodeError, UnicodeEncodeError):
        out.append('-')
print('\n'.join(out))
)";
    std::string input;
    for (const std::string& t : inputs)
        input += Hex(t) + "\n";
    testsupport::RunOptions options;
    options.deadlineMs = 120000;
    const testsupport::ProgramResult r = testsupport::RunProgram(
        "/usr/bin/python3", {"-c", kScript, codec, decode ? "decode" : "encode"}, input, options);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::optional<std::string>> answers;
    std::istringstream lines(r.out);
    for (std::string word; lines >> word;)
        answers.push_back(word == "-"   ? std::nullopt
                          : word == "=" ? std::optional<std::string>("")
                                        : std::optional<std::string>(FromHex(word)));
    EXPECT_EQ(answers.size(), inputs.size());
    answers.resize(inputs.size());
    return answers;
}

// Where Python's tables differ from glibc's: glibc's, which the tables come from, are ours.
// Python: 1-1-29 U+2015, 1-1-32 U+005C, 1-2-17 U+007E, 1-2-54/55 U+2985/U+2986.
const std::map<std::string, std::string> kPythonSjis = {
    {"\x81\x5C", "—"},  {"\x81\x5F", "＼"}, {"\x81\xB0", "～"},
    {"\x81\xD4", "｟"}, {"\x81\xD5", "｠"},
};
const std::map<std::string, std::string> kPythonEuc = {
    {"\xA1\xBD", "—"},  {"\xA1\xC0", "＼"}, {"\xA2\xB2", "～"},
    {"\xA2\xD6", "｟"}, {"\xA2\xD7", "｠"},
};

// Every single byte and every lead byte with every trail byte, and each cell's way back.
TEST(Jisx0213, EveryShiftJis2004Code) {
    Iconv toUtf8("SHIFT_JISX0213", "UTF-8");
    std::vector<std::string> codes;
    for (int b = 0; b < 0x100; ++b)
        codes.push_back(Bytes({b}));
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead >= 0xA0 && lead <= 0xDF) continue;
        for (int trail = 0; trail < 0x100; ++trail)
            codes.push_back(Bytes({lead, trail}));
    }
    const auto python = AskPython("shift_jis_2004", true, codes);
    int cells = 0, pythonSame = 0;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const std::string& code = codes[k];
        std::string want;
        const bool single = code.size() == 1;
        if (single && static_cast<unsigned char>(code[0]) < 0x80) {
            want = code; // ASCII, where iconv and Python read 0x5C and 0x7E as ¥ and ‾
        } else if (!toUtf8.Convert(code, want)) {
            // One U+FFFD; the trail read again on its own where it is ASCII.
            want = kFffd +
                   (!single && static_cast<unsigned char>(code[1]) < 0x80 ? code.substr(1) : "");
        } else if (!single) {
            ++cells;
            ASSERT_EQ(Hex(Utf8ToSjis2004(want, Unmappable::Fail).text), Hex(code)) << Hex(code);
        }
        ASSERT_EQ(Hex(Sjis2004ToUtf8(code)), Hex(want)) << Hex(code);
        if (!python[k] || code.size() == 1) continue;
        const auto differs = kPythonSjis.find(code);
        ASSERT_EQ(Hex(differs != kPythonSjis.end() ? differs->second : *python[k]), Hex(want))
            << Hex(code);
        ++pythonSame;
    }
    // The 11,233 cells of both planes.
    EXPECT_EQ(cells, 11233);
    EXPECT_EQ(pythonSame, cells);
    EXPECT_EQ(Hex(Sjis2004ToUtf8("\x81")), Hex(kFffd)) << "lead byte at the end";
}

// Every byte alone, every pair of plane 1, every triple of plane 2 and every SS2 pair.
TEST(Jisx0213, EveryEucJis2004Code) {
    Iconv toUtf8("EUC-JISX0213", "UTF-8");
    std::vector<std::string> codes;
    for (int b = 0; b < 0x100; ++b)
        if (b != 0x8E && b != 0x8F && b < 0xA1) codes.push_back(Bytes({b}));
    for (int lead = 0xA1; lead <= 0xFE; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            codes.push_back(Bytes({lead, trail}));
            codes.push_back(Bytes({0x8F, lead, trail}));
        }
    for (int kana = 0xA1; kana <= 0xDF; ++kana)
        codes.push_back(Bytes({0x8E, kana}));
    const auto python = AskPython("euc_jis_2004", true, codes);
    int cells = 0, pythonSame = 0, pythonX0212 = 0;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const std::string& code = codes[k];
        std::string want;
        if (!toUtf8.Convert(code, want)) {
            want = kFffd; // one for the whole code
        } else if (code.size() > 1) {
            ++cells;
            ASSERT_EQ(Hex(Utf8ToEuc2004(want, Unmappable::Fail).text), Hex(code)) << Hex(code);
        }
        ASSERT_EQ(Hex(Euc2004ToUtf8(code)), Hex(want)) << Hex(code);
        if (!python[k]) continue;
        if (want == kFffd) {
            // Python reads JIS X 0212 behind SS3 where plane 2 has no row; glibc does not.
            ASSERT_EQ(static_cast<unsigned char>(code[0]), 0x8F) << Hex(code);
            ++pythonX0212;
            continue;
        }
        const auto differs = kPythonEuc.find(code);
        ASSERT_EQ(Hex(differs != kPythonEuc.end() ? differs->second : *python[k]), Hex(want))
            << Hex(code);
        pythonSame += code.size() > 1;
    }
    EXPECT_EQ(cells, 11233 + 63); // and half-width katakana
    EXPECT_EQ(pythonSame, cells);
    EXPECT_GT(pythonX0212, 6000);
    for (const char* cut : {"\xA4", "\x8E", "\x8F", "\x8F\xA1"})
        EXPECT_EQ(Hex(Euc2004ToUtf8(cut)),
                  Hex(std::string(cut).size() == 2 ? kFffd + kFffd : kFffd));
}

// Every cell behind each designation, as iconv's ISO-2022-JP-3 reads it (and Python's
// iso2022_jp_2004 where it reads the designation at all).
TEST(Jisx0213, Jis2004Designations) {
    Iconv toUtf8("ISO-2022-JP-3", "UTF-8");
    struct Designation {
        const char* escape;
        bool python; // whether iso2022_jp_2004 knows it
    };
    for (const Designation d :
         {Designation{"\x1B$(Q", true}, Designation{"\x1B$(P", true}, Designation{"\x1B$(O", false},
          Designation{"\x1B$B", true}, Designation{"\x1B$@", false}}) {
        std::vector<std::string> codes;
        for (int row = 0x21; row <= 0x7E; ++row)
            for (int cell = 0x21; cell <= 0x7E; ++cell)
                codes.push_back(d.escape + Bytes({row, cell}) + "\x1B(B");
        const auto python = d.python ? AskPython("iso2022_jp_2004", true, codes)
                                     : std::vector<std::optional<std::string>>(codes.size());
        int cells = 0;
        for (std::size_t k = 0; k < codes.size(); ++k) {
            std::string want;
            if (!toUtf8.Convert(codes[k], want)) want = kFffd;
            ASSERT_EQ(Hex(Jis2004ToUtf8(codes[k])), Hex(want)) << Hex(codes[k]);
            cells += want != kFffd;
            // Python reads 1-1-29 and the others of kPythonEuc otherwise, and refuses
            // JIS X 0208's horizontal bar behind ESC $ B.
            const std::string euc =
                Bytes({codes[k][codes[k].size() - 5] | 0x80, codes[k][codes[k].size() - 4] | 0x80});
            if (python[k] && !kPythonEuc.contains(euc) && want != kFffd) {
                ASSERT_EQ(Hex(*python[k]), Hex(want)) << Hex(codes[k]);
            }
        }
        EXPECT_GT(cells, 2400) << Hex(d.escape);
    }
    struct Case {
        const char* jis;
        const char* utf8;
    };
    const Case kCases[] = {
        // half-width katakana, ESC ( J as ASCII, controls in a two-byte set
        {"\x1B(I\x31\x5F\x1B(B", "ｱﾟ"},
        {"\x1B(J\\~", "\\~"},
        {"\x1B$B\x30\x21\r\n\x30\x21", "亜\r\n亜"},
        // unknown escape: U+FFFD for the ESC; 8-bit bytes; a cut pair; DEL
        {"\x1B$(D\x30\x21", "\xEF\xBF\xBD$(D0!"},
        {"a\xA4\xA2", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\x1B$(Q\x30", "\xEF\xBF\xBD"},
        {"\x1B$(Q\x7F\x21", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // SO and SI are controls here, not the kana shift of ISO-2022-JP
        {"\x0E\x31\x0F", "\x0E\x31\x0F"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Hex(Jis2004ToUtf8(c.jis)), Hex(c.utf8)) << Hex(c.jis);
}

// Every character of the BMP and of plane 2 into each code: Shift_JIS-2004 and
// EUC-JIS-2004 exactly as iconv writes them; ISO-2022-JP-2004 exactly as Python writes
// it (ESC $ B for what JIS X 0208 has, back to it after the others), and read back by
// iconv as the character.
TEST(Jisx0213, EveryCharacterToEachCode) {
    Iconv toSjis("UTF-8", "SHIFT_JISX0213"), toEuc("UTF-8", "EUC-JISX0213"),
        jis3("ISO-2022-JP-3", "UTF-8");
    std::vector<std::string> characters;
    for (char32_t c = 0x80; c < 0x30000; ++c)
        if ((c < 0xD800 || c >= 0xE000) && (c < 0x10000 || c >= 0x20000))
            characters.push_back(Utf8(c));
    const auto pythonJis = AskPython("iso2022_jp_2004", false, characters);
    const auto pythonSjis = AskPython("shift_jis_2004", false, characters);
    // Python's own mappings (see kPythonSjis). It refuses half-width katakana in
    // ISO-2022-JP-2004, which Utf8ToJis2004 writes full-width as Utf8ToJis does.
    const std::map<std::string, std::string> kPythonJis = {
        {"—", "\x1B$(Q!=\x1B(B"},
        {"＼", "\x1B$B!@\x1B(B"},
        {"～", "\x1B$(Q\"2\x1B(B"},
        {"｟", "\x1B$(Q\"V\x1B(B"},
        {"｠", "\x1B$(Q\"W\x1B(B"},
        {"⦅", ""},
        {"⦆", ""},
    };
    int mapped = 0;
    for (std::size_t k = 0; k < characters.size(); ++k) {
        const std::string& utf8 = characters[k];
        std::string sjis, euc;
        const bool inSjis = toSjis.Convert(utf8, sjis), inEuc = toEuc.Convert(utf8, euc);
        const Encoded s = Utf8ToSjis2004(utf8, Unmappable::Fail);
        const Encoded e = Utf8ToEuc2004(utf8, Unmappable::Fail);
        const Encoded j = Utf8ToJis2004(utf8, Unmappable::Fail);
        ASSERT_EQ(Hex(s.text), Hex(inSjis ? sjis : "")) << Hex(utf8);
        ASSERT_EQ(s.unmappableAt.has_value(), !inSjis) << Hex(utf8);
        ASSERT_EQ(Hex(e.text), Hex(inEuc ? euc : "")) << Hex(utf8);
        ASSERT_EQ(e.unmappableAt.has_value(), !inEuc) << Hex(utf8);
        mapped += inEuc;
        const bool kana = utf8 >= "｡" && utf8 <= "ﾟ";
        if (kana) {
            ASSERT_EQ(Hex(j.text), Hex(Utf8ToJis(utf8, Unmappable::Fail).text)) << Hex(utf8);
        } else if (const auto differs = kPythonJis.find(utf8); differs != kPythonJis.end()) {
            ASSERT_EQ(Hex(j.text), Hex(differs->second)) << Hex(utf8);
        } else {
            ASSERT_EQ(Hex(j.text), Hex(pythonJis[k].value_or(""))) << Hex(utf8);
            ASSERT_EQ(j.unmappableAt.has_value(), !pythonJis[k]) << Hex(utf8);
        }
        if (!j.unmappableAt && !kana) {
            ASSERT_EQ(Hex(jis3(j.text)), Hex(utf8)) << Hex(j.text);
        }
        if (inSjis && sjis.size() == 2 && !kPythonSjis.contains(sjis)) {
            ASSERT_EQ(Hex(pythonSjis[k].value_or("")), Hex(sjis)) << Hex(utf8);
        }
    }
    EXPECT_GT(mapped, 11000);
}

// The 25 cells of a character and a combining mark: both characters out, the pair in as
// the one cell (iconv's), each character alone at its own cell, and a mark after another
// character as a character of its own.
TEST(Jisx0213, CellsOfTwoCharacters) {
    Iconv toUtf8("EUC-JISX0213", "UTF-8"), toEuc("UTF-8", "EUC-JISX0213"),
        toSjis("UTF-8", "SHIFT_JISX0213");
    int pairs = 0;
    for (int lead = 0xA1; lead <= 0xFE; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const std::string euc = Bytes({lead, trail});
            std::string utf8;
            const auto starts = [](const std::string& u) {
                return std::count_if(u.begin(), u.end(), [](char b) { return (b & 0xC0) != 0x80; });
            };
            if (!toUtf8.Convert(euc, utf8) || starts(utf8) != 2) continue;
            ++pairs;
            ASSERT_EQ(Euc2004ToUtf8(euc), utf8);
            ASSERT_EQ(Hex(Utf8ToEuc2004(utf8, Unmappable::Fail).text), Hex(euc));
            ASSERT_EQ(Hex(Utf8ToSjis2004(utf8, Unmappable::Fail).text), Hex(toSjis(utf8)));
            const std::string jis = Utf8ToJis2004(utf8, Unmappable::Fail).text;
            ASSERT_EQ(Hex(jis), Hex("\x1B$(Q" + Bytes({lead & 0x7F, trail & 0x7F}) + "\x1B(B"));
            ASSERT_EQ(Jis2004ToUtf8(jis), utf8);
            // Split by ASCII, each is a character of its own.
            const std::size_t mark = utf8.size() - (utf8.back() == '\x9A' ? 3 : 2);
            const std::string apart = utf8.substr(0, mark) + "x" + utf8.substr(mark);
            std::string theirs;
            const bool inEuc = toEuc.Convert(apart, theirs);
            const Encoded ours = Utf8ToEuc2004(apart, Unmappable::Fail);
            ASSERT_EQ(ours.unmappableAt.has_value(), !inEuc) << Hex(apart);
            if (inEuc) {
                ASSERT_EQ(Hex(ours.text), Hex(theirs));
            }
        }
    EXPECT_EQ(pairs, 25);
    struct Case {
        const char* utf8;
        const char* sjis;
    };
    const Case kCases[] = {
        {"か゚", "\x82\xF5"},           // one cell
        {"か", "\x82\xA9"},           // alone
        {"か゚か", "\x82\xF5\x82\xA9"}, // the pair, then the character alone
        {"𩛰", "\xFB\xD4"},           // beyond the BMP, plane 2 (鋕 in Windows-31J)
        {"俱", "\x87\x9F"},           // plane 1, added in 2004
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Hex(Utf8ToSjis2004(c.utf8, Unmappable::Fail).text), Hex(c.sjis)) << c.utf8;
        EXPECT_EQ(Sjis2004ToUtf8(c.sjis), c.utf8);
    }
}

// What no code holds, and invalid UTF-8, take the encoders' fates; bad bytes give U+FFFD.
TEST(Jisx0213, BadInput) {
    struct Case {
        const char* utf8;
        std::size_t at;
        char32_t unmappable;
        const char* sjis; // with Reference
    };
    const Case kCases[] = {
        {"a\xF0\x9F\x98\x80"
         "b",
         1, 0x1F600, "a&#x1F600;b"}, // no cell
        {"a\xE3\x81"
         "b",
         1, 0xFFFD, "a&#xFFFD;b"},                   // cut sequence
        {"\xC0\xAF", 0, 0xFFFD, "&#xFFFD;&#xFFFD;"}, // no lead, a lone continuation
        {"あ゚", 3, 0x309A, "\x82\xA0&#x309A;"},       // no cell for the pair, none for the mark
        {"あ\xFF", 3, 0xFFFD, "\x82\xA0&#xFFFD;"},
        {"丄", 0, 0x4E04, "&#x4E04;"}, // JIS X 0212 only
    };
    for (const Case& c : kCases) {
        for (const auto encode : {Utf8ToSjis2004, Utf8ToEuc2004, Utf8ToJis2004}) {
            const Encoded fail = encode(c.utf8, Unmappable::Fail);
            EXPECT_EQ(fail.unmappableAt, std::optional<std::size_t>(c.at)) << Hex(c.utf8);
            EXPECT_EQ(static_cast<std::uint32_t>(fail.unmappable), c.unmappable) << Hex(c.utf8);
            EXPECT_EQ(fail.text.empty(), c.at == 0) << Hex(c.utf8);
        }
        EXPECT_EQ(Hex(Utf8ToSjis2004(c.utf8, Unmappable::Reference).text), Hex(c.sjis));
    }
    EXPECT_EQ(Utf8ToJis2004("漢\xF0\x9F\x98\x80", Unmappable::Reference).text,
              "\x1B$B4A\x1B(B&#x1F600;");
    EXPECT_EQ(Utf8ToJis2004("a¥", Unmappable::Fail).unmappableAt, std::optional<std::size_t>(1));
    // Shift_JIS-2004: bad trails, an empty cell, a lead at the end, bytes that begin nothing.
    const std::pair<const char*, const char*> kDecode[] = {
        {"\x81<", "\xEF\xBF\xBD<"},
        {"\x81\x7F", "\xEF\xBF\xBD\x7F"},
        {"\x81\xFD", "\xEF\xBF\xBD"},
        {"\xF0\x40", "𠂉"},
        {"\x80\xA0\xFD\xFE\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\x5C\x7E", "\\~"},
        {"\xB1\xDF", "ｱﾟ"},
    };
    for (const auto& [sjis, utf8] : kDecode)
        EXPECT_EQ(Hex(Sjis2004ToUtf8(sjis)), Hex(utf8)) << Hex(sjis);
}

// CPython's own test texts (libpython3.11-testsuite) read as their UTF-8 twins, and
// written back byte for byte.
TEST(Jisx0213, CpythonTestFiles) {
    const std::filesystem::path dir = "/usr/lib/python3.11/test/cjkencodings";
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct File {
        const char* name;
        std::string (*decode)(std::string_view);
        Encoded (*encode)(std::string_view, Unmappable);
    };
    for (const File& f : {File{"shift_jisx0213", Sjis2004ToUtf8, Utf8ToSjis2004},
                          File{"euc_jisx0213", Euc2004ToUtf8, Utf8ToEuc2004}}) {
        const std::filesystem::path text = dir / (std::string(f.name) + ".txt"),
                                    utf8 = dir / (std::string(f.name) + "-utf8.txt");
        if (!std::filesystem::exists(text) || !std::filesystem::exists(utf8))
            GTEST_SKIP() << text << " is absent: scripts/install-deps test installs "
                         << "libpython3.11-testsuite";
        const std::string bytes = read(text), want = read(utf8);
        ASSERT_GT(bytes.size(), 500u);
        EXPECT_EQ(f.decode(bytes), want) << f.name;
        const Encoded back = f.encode(want, Unmappable::Fail);
        EXPECT_FALSE(back.unmappableAt) << f.name;
        EXPECT_EQ(back.text == bytes, true) << f.name;
    }
}

// The names of the tools and the labels of pages. Browsers know none of the labels: a
// page so labelled is read in its JIS X 0213 code where the guess agrees with the code
// the label extends, as any legacy label is.
TEST(Jisx0213, NamesAndLabels) {
    for (const auto& [name, code] : {std::pair{"sjis2004", jcSjis2004},
                                     {"euc2004", jcEuc2004},
                                     {"jis2004", jcJis2004},
                                     {"shift_jis-2004", jcSjis2004},
                                     {"euc-jis-2004", jcEuc2004},
                                     {"iso-2022-jp-2004", jcJis2004}})
        EXPECT_EQ(CodeFromName(name), code) << name;
    for (const auto& [label, code] : {std::pair{"Shift_JIS-2004", jcSjis2004},
                                      {"shift_jisx0213", jcSjis2004},
                                      {"EUC-JIS-2004", jcEuc2004},
                                      {"euc-jisx0213", jcEuc2004},
                                      {"ISO-2022-JP-2004", jcJis2004},
                                      {"iso-2022-jp-3", jcJis}})
        EXPECT_EQ(CharsetFromLabel(label), code) << label;
    EXPECT_EQ(CharsetName(jcSjis2004), "Shift_JIS-2004");
    EXPECT_EQ(CharsetName(jcEuc2004), "EUC-JIS-2004");
    EXPECT_EQ(CharsetName(jcJis2004), "ISO-2022-JP-2004");

    const std::string utf8 = "<p>か゚と𩛰、日本語のテキストです。</p>";
    const std::string sjis = Utf8ToSjis2004(utf8, Unmappable::Fail).text,
                      euc = Utf8ToEuc2004(utf8, Unmappable::Fail).text,
                      jis = Utf8ToJis2004(utf8, Unmappable::Fail).text;
    struct Case {
        std::string body;
        const char* contentType;
        PageCharset want;
    };
    const Case kCases[] = {
        {sjis, "text/html; charset=Shift_JIS-2004", {jcSjis2004, CharsetSource::Header}},
        {euc, "text/html; charset=euc-jisx0213", {jcEuc2004, CharsetSource::Header}},
        {jis, "text/html; charset=iso-2022-jp-2004", {jcJis2004, CharsetSource::Header}},
        {"<meta charset=shift_jis-2004>" + sjis, "text/html", {jcSjis2004, CharsetSource::Meta}},
        // the guess disagrees: it wins, as over any legacy label
        {jis, "text/html; charset=euc-jis-2004", {jcJis, CharsetSource::Guess}},
        // unlabelled: the legacy guess, which knows no JIS X 0213
        {jis, "text/html", {jcJis, CharsetSource::Guess}},
    };
    for (const Case& c : kCases) {
        const PageCharset got = DecidePageCharset(c.body, c.contentType);
        EXPECT_EQ(got.code, c.want.code) << c.contentType;
        EXPECT_EQ(got.source, c.want.source) << c.contentType;
    }
    EXPECT_EQ(ToUtf8(sjis, jcSjis2004), utf8);
    EXPECT_EQ(ToUtf8(euc, jcEuc2004), utf8);
    EXPECT_EQ(ToUtf8(jis, jcJis2004), utf8);
    EXPECT_EQ(FromUtf8(utf8, jcSjis2004, Unmappable::Fail).text, sjis);
    EXPECT_EQ(FromUtf8(utf8, jcEuc2004, Unmappable::Fail).text, euc);
    EXPECT_EQ(FromUtf8(utf8, jcJis2004, Unmappable::Fail).text, jis);
}

} // namespace
