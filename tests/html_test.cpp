// The page as a text document: small documents and the plain text they give, and the
// model behind it where the window reads what the text does not show.
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "html/document.h"
#include "html/plain_text.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kPage = "http://host.example/dir/page.html";

// One row of the table test: the markup to parse, the whole plain text PlainText must return for
// it, and the options to pass. The name becomes the gtest name after the printer below maps it.
struct Case {
    const char* name;
    std::string_view html;
    std::string text;
    // Defaulted so most rows give only three fields. The "rule" row shows that with the defaults
    // an hr becomes a line of 80 dashes.
    html::TextOptions options = {};
};

// Builds options for the wrapping rows. width is the line length in columns, and 0 turns wrapping
// off, as the last row shows. links false drops the [n] marks and the References list. cjkWidth
// counts ambiguous-width characters such as ① as two columns instead of one, so "①② ③" fits 5
// columns without it but breaks before ③ with it.
html::TextOptions Width(std::int32_t width, bool links = true, bool cjkWidth = false) {
    html::TextOptions options;
    options.width = width;
    options.links = links;
    options.cjkWidth = cjkWidth;
    return options;
}

// Every expected text ends in exactly one newline, and blocks are parted by one blank line. In
// "numbers past 32 bits" a start of 99999999999 is held at 2147483647, the next item still counts
// on to 2147483648, and a value of -99999999999 is held at -2147483648.
const Case kCases[] = {
    // blocks
    {"paragraphs", "<p>one</p><p>two</p>", "one\n\ntwo\n"},
    {"headings have a blank line before", "<p>a</p><h1>Title</h1><h3>Sub</h3>b",
     "a\n\nTitle\n\nSub\n\nb\n"},
    {"text between blocks is a block", "x<div>y</div>z", "x\n\ny\n\nz\n"},
    {"line break", "<p>a<br>b<br></p>", "a\nb\n"},
    {"rule", "a<hr>b", "a\n\n" + std::string(80, '-') + "\n\nb\n"},
    {"blockquote indents", "<blockquote>q<p>p</p></blockquote>", "  q\n\n  p\n"},
    {"image alt", "<p>see <img src=a.png alt=' the  map '> here <img src=b.png></p>",
     "see the map here\n"},
    // lists
    {"bullets", "<ul><li>one<li>two</ul>", "・ one\n・ two\n"},
    {"numbers start value reversed",
     "<ol start=3><li>a<li value=7>b<li>c</ol><ol reversed><li>x<li>y</ol>",
     "3. a\n7. b\n8. c\n\n2. x\n1. y\n"},
    {"numbers past 32 bits",
     "<ol start=99999999999><li>a<li>b</ol><ol><li value=-99999999999>c</ol>",
     "2147483647. a\n2147483648. b\n\n-2147483648. c\n"},
    {"nested list", "<ul><li>a<ol><li>b</ol><li>c</ul>", "・ a\n   1. b\n・ c\n"},
    {"definitions", "<dl><dt>term<dd>meaning</dl>", "term\n\n   meaning\n"},
    // tables
    {"table rows on one line",
     "<table><tr><th>名前<th>値</tr><tr><td>a<td><p>b</p><p>c</td></table>", "名前  値\na  b c\n"},
    {"empty rows and cells", "<table><tr><td></td></tr><tr><td>x<td><td>y</table>", "x  y\n"},
    {"two tables in a row",
     "<table><tr><td>a<tr><td>b</table><table><tr><td>c</table><p>d</p><table><tr><td>e</table>",
     "a\nb\n\nc\n\nd\n\ne\n"},
    // preformatted
    {"pre keeps its spaces", "<p>a</p><pre>\n  x  y\n\tz\n</pre>", "a\n\n  x  y\n\tz\n"},
    {"textarea and listing", "<textarea> a\n b</textarea><listing>c  d</listing>",
     " a\n b\n\nc  d\n"},
    // white space
    {"collapsed", "<p>  a \n\t b  <b> c </b> d </p>", "a b c d\n"},
    {"Japanese lines join", "<p>日本語の\n文章です。\nEnglish\nwords 漢字\nkana</p>",
     "日本語の文章です。 English words 漢字 kana\n"},
    {"Japanese across elements", "<p>日本<b>\n語</b></p>", "日本語\n"},
    {"Hangul keeps its space", "<p>한국\n어</p>", "한국 어\n"},
    // entities and character references
    {"entities", "<p>&lt;a&gt; &amp; &quot;&copy;&#x1F600;&#x20BB7;&hellip;&nbsp;x</p>",
     "<a> & \"©😀𠮷… x\n"},
    {"a reference past U+10FFFF",
     "<p>&#x1F6aaaaaaaaaaaaaaaaa;x <a href='&#x1F6aaaaaaaaaaaaaaaaa;'>l</a>",
     "\uFFFDx l[1]\n\nReferences\n\n   1. http://host.example/dir/\uFFFD\n"},
    {"cdata and comments", "<p>a<!-- no -->b</p><svg><![CDATA[x]]></svg>", "ab\n"},
    // ruby
    {"ruby", "<p><ruby>漢字<rp>(</rp><rt>かんじ</rt><rp>)</rp></ruby>を読む</p>",
     "漢字（かんじ）を読む\n"},
    {"ruby pairs", "<ruby>漢<rt>かん</rt>字<rt>じ</rt></ruby>", "漢（かん）字（じ）\n"},
    // hidden
    {"head but its title", "<head><title>T</title><style>p{}</style><script>x()</script></head>b",
     "b\n"},
    {"script style template", "a<script>no()</script><style>.x{}</style><template>t</template>b",
     "ab\n"},
    {"hidden and display none",
     "<p hidden>no</p><p style='color: red; DISPLAY : None !important'>no</p>"
     "<p style='display:block'>yes</p>",
     "yes\n"},
    {"noscript shown", "<noscript>enable</noscript>", "enable\n"},
    // links
    {"links numbered and listed",
     "<p><a href=a.html>one</a>, <a href='/b'>two <i>it</i></a> and <a href=a.html>again</a>"
     " <a name=x>anchor</a> <a href=empty.html></a></p>",
     "one[1], two it[2] and again[3] anchor\n\nReferences\n\n"
     "   1. http://host.example/dir/a.html\n   2. http://host.example/b\n"
     "   3. http://host.example/dir/a.html\n"},
    {"no links", "<p><a href=a.html>one</a> two</p>", "one two\n", Width(80, false)},
    {"base", "<head><base href='http://other.example/x/'></head><a href=y>y</a>",
     "y[1]\n\nReferences\n\n   1. http://other.example/x/y\n"},
    {"absolute and fragment links", "<a href='https://e.example/'>e</a><a href=#top>t</a>",
     "e[1]t[2]\n\nReferences\n\n   1. https://e.example/\n"
     "   2. http://host.example/dir/page.html#top\n"},
    // old pages
    {"meta refresh", "<meta http-equiv=Refresh content='3; URL=\"next.html\"'><p>moved</p>",
     "Refresh (3 s): http://host.example/dir/next.html[1]\n\nmoved\n\nReferences\n\n"
     "   1. http://host.example/dir/next.html\n"},
    {"refresh without a url", "<meta http-equiv=refresh content=10>x", "x\n"},
    {"frameset",
     "<frameset cols='20%,*'><frame name=menu src=menu.html><frameset><frame src=/main.html>"
     "</frameset><noframes>no frames</noframes></frameset>",
     "Frame menu: http://host.example/dir/menu.html[1]\nFrame http://host.example/main.html[2]\n"
     "\nReferences\n\n   1. http://host.example/dir/menu.html\n   2. "
     "http://host.example/main.html\n"},
    // wrapping
    {"wraps at spaces", "<p>aaa bbb ccc ddd</p>", "aaa bbb\nccc ddd\n", Width(8)},
    {"no line ends with an opening bracket", "<p>あいうえ「おか」</p>", "あいうえ\n「おか」\n",
     Width(10)},
    {"no line starts with a closing mark", "<p>あいうえお。かき</p><p>あいうえお）か</p>",
     "あいうえ\nお。かき\n\nあいうえ\nお）か\n", Width(10)},
    {"no line starts with a small kana or ー", "<p>あいうえぉか</p><p>あいうえーか</p>",
     "あいう\nえぉか\n\nあいう\nえーか\n", Width(8)},
    {"list items wrap under their text", "<ul><li>aaa bbb ccc</ul>", "・ aaa\n   bbb\n   ccc\n",
     Width(8)},
    {"a word longer than the line is cut", "<p>abcdefghij</p>", "abcdefgh\nij\n", Width(8)},
    {"ambiguous width one column", "<p>①② ③</p>", "①② ③\n", Width(5)},
    {"ambiguous width two with cjk width", "<p>①② ③</p>", "①②\n③\n", Width(5, true, true)},
    {"emoji and wide kanji two columns", "<p>😀𠮷a😀</p>", "😀𠮷a\n😀\n", Width(5)},
    {"no wrapping", "<p>aaa bbb ccc ddd</p>", "aaa bbb ccc ddd\n", Width(0)},
};

// The fixture holds no state of its own; each row of kCases runs OfDocument once.
class Text : public testing::TestWithParam<Case> {};

// Parses the row's markup against kPage and compares the entire plain text at once. The markup is
// streamed on failure so a failing row can be found by its input.
TEST_P(Text, OfDocument) {
    const Case& c = GetParam();
    const html::Document document = html::ParseDocument(c.html, kPage);
    EXPECT_EQ(html::PlainText(document, c.options), c.text) << c.html;
}

// gtest names may hold only letters, digits and underscores, so each other character becomes '_':
// "no links" turns into no_links. The names must stay unique after this mapping.
INSTANTIATE_TEST_SUITE_P(Html, Text, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                             std::string name;
                             // The cast is needed because std::isalnum is undefined for negative
                             // char values, which the bytes of a non-ASCII name would give.
                             for (const char* p = param.param.name; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// What the window reads of the model beyond the text: marks, links, levels, markers.
TEST(Document, RunsCarryTheirMarksAndLinks) {
    // The page gives four blocks in order: the h2, the paragraph, the first p inside the list
    // item, and the second p inside the list item. Only the first of those two carries the item's
    // marker.
    const html::Document document = html::ParseDocument(
        "<title> The\n title </title><h2>h</h2><p>a <b>b</b> <a href=x><i>c</i> d</a></p>"
        "<ol><li><p>one</p><p>more</p></ol>",
        kPage);
    // The title's white space is collapsed and trimmed: " The\n title " becomes "The title".
    EXPECT_EQ(document.title, "The title");
    ASSERT_EQ(document.blocks.size(), 4u);
    EXPECT_EQ(document.blocks[0].kind, html::BlockKind::Heading);
    EXPECT_EQ(document.blocks[0].level, 2);
    const std::vector<html::Run>& runs = document.blocks[1].runs;
    // Runs split where the style or link changes. The space after </b> stays with the run before
    // it, giving the strong run "b ", and the same happens with the italic "c ".
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, "a ");
    EXPECT_EQ(runs[1].text, "b ");
    EXPECT_EQ(runs[1].style, html::kStrong);
    EXPECT_EQ(runs[2].text, "c ");
    EXPECT_EQ(runs[2].style, html::kEmphasis);
    // link is an index into document.links. Both the italic run and the plain "d" lie inside the
    // one a element, so both carry 0, the first and only address.
    EXPECT_EQ(runs[2].link, 0);
    EXPECT_EQ(runs[3].text, "d");
    EXPECT_EQ(runs[3].link, 0);
    EXPECT_EQ(document.links, std::vector<std::string>{"http://host.example/dir/x"});
    EXPECT_EQ(document.blocks[2].kind, html::BlockKind::ListItem);
    // A top-level item of a numbered list has depth 1 and marker "1.". The paragraph that follows
    // in the same item has an empty marker.
    EXPECT_EQ(document.blocks[2].marker, "1.");
    EXPECT_EQ(document.blocks[2].depth, 1);
    EXPECT_EQ(document.blocks[3].kind, html::BlockKind::Paragraph);
    EXPECT_EQ(document.blocks[3].marker, "");
}

TEST(Document, TextThatIsNotHtml) {
    // The media type is matched without regard to case, with its parameters ignored. XHTML counts
    // as HTML, and so does an empty type.
    EXPECT_TRUE(html::IsHtmlContentType("Text/HTML; charset=UTF-8"));
    EXPECT_TRUE(html::IsHtmlContentType("application/xhtml+xml"));
    EXPECT_TRUE(html::IsHtmlContentType(""));
    EXPECT_FALSE(html::IsHtmlContentType("text/plain"));
    // TextDocument reads the bytes as plain text: tags are kept as written, CR LF and a lone CR
    // both become LF, and the invalid byte 0xFF becomes U+FFFD. All of it lands in one block, and
    // PlainText adds only the final newline.
    const html::Document document = html::TextDocument("<b>a</b>\r\n\xFF\rc");
    ASSERT_EQ(document.blocks.size(), 1u);
    EXPECT_EQ(document.blocks[0].runs[0].text, "<b>a</b>\n\uFFFD\nc");
    EXPECT_EQ(html::PlainText(document), "<b>a</b>\n\uFFFD\nc\n");
}

// The charset a late <meta> names, beside the code the page was read in.
TEST(Document, LateMetaCharset) {
    // The 1100-character comment pushes each meta after it beyond the part of the page an early
    // prescan reads. The cases with a meta before the filler show that such a meta is taken by the
    // prescan instead.
    const std::string filler = "<!--" + std::string(1100, 'x') + "-->";
    // readIn is the code the page was decoded with. again is the code LateMetaCharset should name
    // for decoding it once more, or nullopt when there is nothing to report.
    struct MetaCase {
        std::string page;
        int readIn;
        std::optional<int> again;
    };
    // Names are trimmed and matched without regard to case. utf-16 maps to jcUtf8. A name equal to
    // readIn gives nullopt, an unknown name is passed over for the next meta, and a charset inside
    // a refresh content is not taken. A meta before the filler, even <META Content='charset=x'>
    // naming no known code, leaves nothing to report.
    const MetaCase cases[] = {
        {filler + "<meta charset=EUC-JP>", kanjicode::jcSjis, kanjicode::jcEuc},
        {filler + "<p><meta charset=' euc-jp '></p>", kanjicode::jcEucOrSjis, kanjicode::jcEuc},
        {filler + "<meta http-equiv=Content-Type content='text/html; charset=\"Shift_JIS\"'>",
         kanjicode::jcEuc, kanjicode::jcSjis},
        {filler + "<meta charset=utf-16>", kanjicode::jcSjis, kanjicode::jcUtf8},
        {filler + "<meta charset=iso-2022-jp>", kanjicode::jcJisOld, std::nullopt}, // the same
        {filler + "<meta charset=euc-jp>", kanjicode::jcEuc, std::nullopt},
        {filler + "<meta charset=no-such><meta charset=euc-jp>", kanjicode::jcSjis,
         kanjicode::jcEuc}, // the first known one
        {filler + "<meta http-equiv=refresh content='0; charset=euc-jp'>", kanjicode::jcSjis,
         std::nullopt},
        {"<meta charset=shift_jis>" + filler + "<meta charset=euc-jp>", kanjicode::jcUtf8,
         std::nullopt}, // the prescan has read one
        {"<META Content='charset=x'>" + filler + "<meta charset=euc-jp>", kanjicode::jcSjis,
         std::nullopt},
        {filler + "<p>no meta</p>", kanjicode::jcSjis, std::nullopt},
    };
    // On failure the page is printed from filler.size() - 3. For pages that start with the filler,
    // that is its closing "-->", so the meta under test shows without the run of x's.
    for (const MetaCase& c : cases) {
        const html::Document document = html::ParseDocument(c.page, kPage);
        EXPECT_EQ(html::LateMetaCharset(document, c.page, c.readIn), c.again)
            << c.page.substr(filler.size() - 3);
    }
}

// A page of many blocks is written in two halves at once: where they meet, a gap stands
// between paragraphs and none between the items of a list.
TEST(Document, ManyBlocksJoinAsOne) {
    // The same check runs twice, once on paragraphs and once on list items. 5000 blocks make a
    // page large enough to be written in two halves.
    for (const bool list : {false, true}) {
        std::string page = list ? "<ul>" : "";
        std::string expected;
        for (int i = 0; i < 5000; ++i) {
            // Appended rather than joined with +, which GCC 12 warns of wrongly (-Wrestrict).
            const std::string n = std::to_string(i);
            page.append(list ? "<li>" : "<p>").append(n).append(list ? "" : "</p>");
            // Paragraphs get a "\n" before each one but the first, plus one after, which gives
            // "0\n\n1\n…". Items get "・ n\n" with no gap. The join of the halves must keep exactly
            // that spacing.
            expected.append(list ? "・ " : (i > 0 ? "\n" : "")).append(n).append("\n");
        }
        // The closing <p>end checks the gap after the last block: one blank line, whether a
        // paragraph or a closed list comes before it.
        page += list ? "</ul><p>end" : "<p>end";
        expected += "\nend\n";
        EXPECT_EQ(html::PlainText(html::ParseDocument(page, kPage)), expected) << list;
    }
}

// Nesting past the model's cap, a page of one long line and bytes that are no UTF-8 still
// give their text.
TEST(Document, BadInputStillGivesItsText) {
    // 1500 divs and 1500 span-b pairs leave 4500 elements open. The text must still come out as
    // the single line "deep".
    std::string deep;
    for (int i = 0; i < 3000; ++i)
        deep += i % 2 == 0 ? "<div>" : "<span><b>";
    const html::Document nested = html::ParseDocument(deep + "deep", kPage);
    EXPECT_EQ(html::PlainText(nested), "deep\n");

    // 100000 copies of five characters, each three UTF-8 bytes, plus a space: 15 text bytes per
    // copy, all in one source line of one paragraph.
    std::string line = "<p>";
    for (int i = 0; i < 100000; ++i)
        line += "日本語の文 ";
    const std::string text = html::PlainText(html::ParseDocument(line, kPage));
    std::size_t shown = 0, longest = 0;
    // For each output line, longest tracks its length in bytes and shown counts the spaces kept
    // inside it. The loop relies on the last line ending in '\n', as every PlainText result here
    // does.
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find('\n', from);
        longest = std::max(longest, end - from);
        shown += static_cast<std::size_t>(
            std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(end), ' '));
        from = end + 1;
    }
    // At 80 columns, with each of these characters two columns and three bytes wide, a line holds
    // at most 40 characters, which is 120 bytes.
    EXPECT_LE(longest, 80u * 3 / 2); // 40 kanji of three bytes
    // Nothing but spaces may be lost. Total bytes, less the newlines and the spaces kept inside
    // lines, must equal 100000 × 15 = 1500000 bytes, so the only spaces dropped are those that
    // line breaks replaced.
    EXPECT_EQ(text.size() - static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) -
                  shown,
              100000u * 15);

    // Nesting this deep takes gumbo minutes; the page is parsed again in slices, and
    // none of its text is lost.
    std::string deeper;
    // 100000 nested divs, each holding one x. Counting the x's shows that slicing the parse loses
    // no text at a slice boundary.
    for (int i = 0; i < 100000; ++i)
        deeper += "<div>x";
    const html::Document sliced = html::ParseDocument(deeper, kPage);
    const std::string slicedText = html::PlainText(sliced);
    EXPECT_EQ(std::count(slicedText.begin(), slicedText.end(), 'x'), 100000);

    // 0xFF is invalid, and E3 81 is a three-byte sequence cut short. Each gives one U+FFFD, and
    // the following b survives. The b is a separate literal because a hex escape would otherwise
    // take it as another hex digit.
    EXPECT_EQ(html::PlainText(html::ParseDocument("<p>a\xFF\xE3\x81"
                                                  "b",
                                                  kPage)),
              "a\uFFFD\uFFFDb\n");
}

} // namespace
