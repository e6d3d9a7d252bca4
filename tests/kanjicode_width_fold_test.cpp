// Widths folded, numeric references and MIME encoded-words decoded, with the text cut at every two
// places.
#include "encoding/mime.h"
#include "encoding/numeric_refs.h"
#include "encoding/width_fold.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kanjicode::NumericRefs;
using kanjicode::WidthFold;

// step.Put of the text cut at i and j, then step.Finish.
template <class Step>
std::string Cut(Step step, const std::string& text, std::size_t i, std::size_t j) {
    std::string out = step.Put(text.substr(0, i));
    out += step.Put(text.substr(i, j - i));
    out += step.Put(text.substr(j));
    return out + step.Finish();
}

struct FoldCase {
    std::string text, ascii, kana; // folded with ascii, with kana; both is both
    std::string both;
};

const FoldCase kFolds[] = {
    // full-width ASCII, the ideographic space, and the ends of the range
    {"ＡＢＣ　１２３！～", "ABC 123!~", "ＡＢＣ　１２３！～", "ABC 123!~"},
    {"\uFF00\uFF5F｀ｚ", "\uFF00\uFF5F`z", "\uFF00\uFF5F｀ｚ", "\uFF00\uFF5F`z"},
    // half-width kana, with the sound marks joined where JIS X 0208 has the character
    {"ｶﾞｷﾞｸﾞ", "ｶﾞｷﾞｸﾞ", "ガギグ", "ガギグ"},
    {"ﾊﾟﾋﾟﾌﾞﾍﾎﾟ", "ﾊﾟﾋﾟﾌﾞﾍﾎﾟ", "パピブヘポ", "パピブヘポ"},
    {"ｳﾞｯﾞﾜﾞｱﾟﾞ", "ｳﾞｯﾞﾜﾞｱﾟﾞ", "ヴッ゛ワ゛ア゜゛", "ヴッ゛ワ゛ア゜゛"},
    {"｡｢｣､･ｦｧｰﾝﾞﾟ", "｡｢｣､･ｦｧｰﾝﾞﾟ", "。「」、・ヲァーン゛゜", "。「」、・ヲァーン゛゜"},
    {"ﾄﾞ ﾄ\nﾞ", "ﾄﾞ ﾄ\nﾞ", "ド ト\n゛", "ド ト\n゛"},
    // other text, broken UTF-8 among it, and a character cut at the end
    {"日本語abc", "日本語abc", "日本語abc", "日本語abc"},
    {"\xEF\xBC\xA1\xE3\x41\xEF\xBD", "A\xE3\x41\xEF\xBD", "\xEF\xBC\xA1\xE3\x41\xEF\xBD",
     "A\xE3\x41\xEF\xBD"},
};

TEST(WidthFold, EachFoldCutAnywhere) {
    for (const FoldCase& c : kFolds)
        for (std::size_t i = 0; i <= c.text.size(); ++i)
            for (std::size_t j = i; j <= c.text.size(); ++j) {
                SCOPED_TRACE(c.text + " cut at " + std::to_string(i) + ", " + std::to_string(j));
                ASSERT_EQ(Cut(WidthFold(true, false), c.text, i, j), c.ascii);
                ASSERT_EQ(Cut(WidthFold(false, true), c.text, i, j), c.kana);
                ASSERT_EQ(Cut(WidthFold(true, true), c.text, i, j), c.both);
            }
}

TEST(NumericRefs, DecodedCutAnywhere) {
    struct Case {
        std::string text, decoded;
    };
    const Case cases[] = {
        {"&#x65E5;&#26412;&#X8A9E;", "日本語"},
        {"a&#x1F600;b&#65;", "a😀bA"},
        {"&#00000065;&#x0000041;", "AA"},
        // no character, or not a reference: left as it is
        {"&#0;&#xD800;&#x110000;&#xFFFFFFFFF;", "&#0;&#xD800;&#x110000;&#xFFFFFFFFF;"},
        {"&#x;&#;&#65&#x41 &amp;&", "&#x;&#;&#65&#x41 &amp;&"},
        {"&&#65;&#&#x41;", "&A&#A"},
        {"&#0000000065;", "&#0000000065;"},
    };
    for (const Case& c : cases)
        for (std::size_t i = 0; i <= c.text.size(); ++i)
            for (std::size_t j = i; j <= c.text.size(); ++j)
                ASSERT_EQ(Cut(NumericRefs(), c.text, i, j), c.decoded)
                    << c.text << " cut at " << i << ", " << j;
}

TEST(MimeDecoder, WordsCutAnywhere) {
    struct Case {
        std::string text, decoded;
    };
    const Case cases[] = {
        {"a =?UTF-8?B?5pel?= \r\n =?UTF-8?Q?=E6=9C=AC?= b", "a 日本 b"},
        {"=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=x", "日本x"},
        {"=?UTF-8?B?5pel?= x =?UTF-8?B?5pel?=", "日 x 日"},
        {"=? =?x?= =?UTF-8?B?5pe?= ==?", "=? =?x?= =?UTF-8?B?5pe?= ==?"},
        {"=?UTF-8?B?5pel?=   ", "日   "},
    };
    for (const Case& c : cases)
        for (std::size_t i = 0; i <= c.text.size(); ++i)
            for (std::size_t j = i; j <= c.text.size(); ++j)
                ASSERT_EQ(Cut(kanjicode::MimeDecoder(), c.text, i, j), c.decoded)
                    << c.text << " cut at " << i << ", " << j;
}

} // namespace
