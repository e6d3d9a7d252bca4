// The window's reading of a page: the text view beside the source, the line that says
// what came, links and Back/Forward, the charset menu, find, save and zoom, and the
// window's sizes; whole fetches from scripted loopback servers, keys as a user types them.
#include "app/mainfrm.h"
#include "app/page_history.h"
#include "fetch/torvane.h"
#include "platform/sjis.h"
#include "tests/support/loopback_server.h"
#include "tests/support/recording_error_box.h"
#include "tests/support/testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

// Builds the URL for the server's port with the given path; path defaults to "/".
QString Url(const LoopbackServer& server, const char* path = "/") {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.Port()).arg(QString::fromUtf8(path));
}

// The script for one connection: read the request, then send a 200 header and the body, then
// close. An empty contentType sends no Content-Type, which leaves the charset and the view to the
// window's own guess. No Content-Length is sent, so the body ends when the connection closes.
std::vector<ServerStep> Reply(const std::string& contentType, const std::string& body) {
    std::string header = "HTTP/1.0 200 OK\r\n";
    if (!contentType.empty()) header += "Content-Type: " + contentType + "\r\n";
    return {ReadRequest(), Send(header + "\r\n" + body), Close()};
}

// How many requests the server has had.
std::size_t Requests(const LoopbackServer& server) {
    const std::string received = server.Received();
    std::size_t count = 0;
    for (std::size_t at = received.find("GET "); at != std::string::npos;
         at = received.find("GET ", at + 1))
        ++count;
    return count;
}

// A shown, active window, as the keys need.
struct Window {
    // box is declared before form, so it is constructed first and destroyed last, spanning the
    // form's whole life.
    ScopedRecordingBox box;
    TForm1 form;
    // Key clicks go to the focus widget, which needs a shown and active window, so the constructor
    // waits for activation.
    Window() {
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    // Fetches url as "Get!" does and waits for the text view to hold the page.
    void Fetch(const QString& url) {
        // Calls Button1Click directly, as the button would. It then waits up to 5 s for
        // DocumentComplete.
        form.Edit3->setText(url);
        form.Button1Click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.DocumentComplete(); }, 5000));
    }
    QString Text() const { return form.TextView->toPlainText(); }
    // Sends the key to whatever has focus, as a typed key would go, and falls back to the form
    // when nothing has focus.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target != nullptr ? target : &form, key, modifiers);
    }
};

// The proxy fields start from the variables curl reads for the URL the window opens
// with; the check box stays unticked.
TEST(Window, ProxyFieldsStartFromTheEnvironment) {
    // The form's second argument looks up environment variables. Here the lambda serves them from
    // the case's map and returns nullptr for a name that isn't there.
    struct Case {
        std::map<std::string, std::string> variables;
        QString host, port;
    };
    // all_proxy "[::1]" loses its brackets and takes port 1080. http_proxy wins over all_proxy.
    // Upper-case, https-only, no_proxy=example.com and a port that isn't a number all leave both
    // fields empty.
    const Case cases[] = {
        {{}, "", ""},
        {{{"http_proxy", "http://127.0.0.1:3128"}}, "127.0.0.1", "3128"},
        {{{"all_proxy", "[::1]"}}, "::1", "1080"},
        {{{"http_proxy", "proxy.test:8080"}, {"all_proxy", "other.test:1"}}, "proxy.test", "8080"},
        {{{"HTTP_PROXY", "127.0.0.1:3128"}}, "", ""},  // curl reads it in lower case only
        {{{"https_proxy", "127.0.0.1:3128"}}, "", ""}, // for https only
        {{{"http_proxy", "127.0.0.1:3128"}, {"no_proxy", "example.com"}}, "", ""},
        {{{"http_proxy", "http://127.0.0.1:port"}}, "", ""}, // no proxy at all
    };
    for (const Case& c : cases) {
        // The returned c_str() points into c.variables, which outlives the form made in this
        // iteration.
        TForm1 form(nullptr, [&c](const char* name) -> const char* {
            const auto found = c.variables.find(name);
            return found == c.variables.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(form.Edit1->text(), c.host) << c.host.toStdString();
        EXPECT_EQ(form.Edit2->text(), c.port) << c.host.toStdString();
        EXPECT_FALSE(form.CheckBox1->isChecked());
    }
}

TEST(Window, ResizesWithTheBoxAreaTakingTheRoom) {
    ScopedRecordingBox box;
    TForm1 form;
    form.show();
    // rect is the widget's place at 414 × 400. right and down move it by dw and dh, and wider and
    // taller grow it by them.
    struct Place {
        QWidget* widget;
        QRect rect; // at 414 × 400; dw and dh are added as the flags say
        bool right, wider, down, taller;
    };
    const Place places[] = {
        {form.PageTabs, {8, 32, 393, 241}, false, true, false, true},
        {form.Edit3, {8, 8, 313, 20}, false, true, false, false},
        {form.Button1, {320, 8, 75, 20}, true, false, false, false},
        {form.CheckBox1, {16, 280, 97, 17}, false, false, true, false},
        {form.Edit1, {128, 280, 217, 20}, false, true, true, false},
        {form.Edit2, {352, 280, 49, 20}, true, false, true, false},
        {form.CheckBox2, {16, 304, 105, 17}, false, false, true, false},
        {form.Memo2, {128, 304, 273, 65}, false, true, true, false},
        {form.Panel1, {8, 376, 209, 17}, false, false, true, false},
        {form.ProgressBar1, {224, 376, 177, 16}, false, true, true, false},
    };
    // 414 × 400 is the base, so dw = dh = 0 there. 1000 × 300 makes dh negative, −100, which
    // checks shrinking as well.
    for (const QSize size : {QSize(800, 600), QSize(414, 400), QSize(1000, 300)}) {
        form.resize(size);
        // At 800 × 600, dw = 386 and dh = 200. PageTabs becomes {8, 32, 779, 441}, and Button1
        // moves to x 706 at its fixed width of 75.
        const int dw = size.width() - 414, dh = size.height() - 400;
        for (const Place& p : places) {
            const QRect want(p.rect.x() + (p.right ? dw : 0), p.rect.y() + (p.down ? dh : 0),
                             p.rect.width() + (p.wider ? dw : 0),
                             p.rect.height() + (p.taller ? dh : 0));
            EXPECT_EQ(p.widget->geometry(), want) << p.widget->metaObject()->className() << " at "
                                                  << size.width() << "x" << size.height();
        }
    }
    // Maximizing happens asynchronously, so the test waits until the width has grown before
    // checking the margins.
    form.showMaximized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.width() > 414; }, 2000));
    // At the base, PageTabs ends at 32 + 241 = 273 = 400 − 127, and ProgressBar1 ends at 224 + 177
    // = 401 = 414 − 13. These margins must hold at any size.
    EXPECT_EQ(form.PageTabs->geometry().bottom() + 1, form.height() - 127);
    EXPECT_EQ(form.ProgressBar1->geometry().right() + 1, form.width() - 13);
}

// The text view shows the page's own characters, what a browser would show of it; the
// source keeps the text received as Shift_JIS, references and all.
TEST(Window, HtmlPageInTheTextView) {
    Window w;
    // The view drops style and script and keeps the title out of the text. It puts the heading in
    // its own block and shows the image's alt text. The title goes to the window title with &amp;
    // decoded.
    const std::string html = "<html><head><title>記事 &amp; 見出し</title><style>p{}</style>"
                             "<script>var x;</script></head><body><h1>大見出し</h1>"
                             "<p>絵文字😀と𠮷野家 <a href=\"/next\">次へ</a>"
                             "<img src=x.png alt=\"写真\"></p></body></html>";
    LoopbackServer server(Reply("text/html; charset=UTF-8", html));
    w.Fetch(Url(server, "/dir/page.html"));
    EXPECT_EQ(w.form.PageTabs->currentWidget(), w.form.TextPage);
    EXPECT_EQ(w.Text(), QStringLiteral("大見出し\n絵文字😀と𠮷野家 次へ写真"));
    EXPECT_EQ(w.form.windowTitle(), QStringLiteral("記事 & 見出し - Torvane Sample"));
    // The info line holds the status, the charset and where it was found, and the body's byte
    // count, separated by full-width spaces.
    EXPECT_EQ(w.form.InfoLine->text(),
              QStringLiteral("200 OK　UTF-8 (header)　%1 バイト").arg(html.size()));
    // Characters that Shift_JIS lacks appear in the source as hexadecimal references, while the
    // text view shows the characters themselves.
    EXPECT_TRUE(w.form.Memo1->toPlainText().contains(QStringLiteral("絵文字&#x1F600;と&#x20BB7;")))
        << w.form.Memo1->toPlainText().toStdString();
    EXPECT_FALSE(w.form.Memo1->isReadOnly());

    // The heading larger and bold, the link underlined.
    QTextDocument* document = w.form.TextView->document();
    // At the start of a non-empty block, charFormat is that of the character after the cursor,
    // here the heading's first character.
    const QFont heading = QTextCursor(document->firstBlock()).charFormat().font();
    QTextCursor inLink(document->lastBlock());
    // In UTF-16 units, 絵文字 takes 3, 😀 2, と 1, 𠮷 2, 野家 2 and the space 1, so 次 sits at offset 11.
    // Offset 12 takes its format, that of the link.
    inLink.setPosition(document->lastBlock().position() + 12); // after 次
    const QTextCharFormat link = inLink.charFormat();
    // The format of the last block's first character, which is outside the link.
    const QTextCharFormat plain = QTextCursor(document->lastBlock()).charFormat();
    EXPECT_GT(heading.pointSizeF(), plain.font().pointSizeF());
    EXPECT_EQ(heading.weight(), QFont::Bold);
    EXPECT_TRUE(link.isAnchor());
    EXPECT_TRUE(link.fontUnderline());
    EXPECT_FALSE(plain.fontUnderline());
    EXPECT_TRUE(w.box.messages.empty());
}

TEST(Window, WhichViewComesToTheFront) {
    struct Case {
        const char* what;
        std::string contentType;
        std::string body;
        bool text;
    };
    // A declared HTML or XHTML type brings the text view forward. text/plain shows the source even
    // when the body is markup. With no type, a doctype after a newline counts as markup, and
    // Shift_JIS bytes count as text.
    const Case cases[] = {
        {"text/html", "text/html", "<p>a", true},
        {"XHTML", "application/xhtml+xml; charset=utf-8", "<p>a", true},
        {"plain text", "text/plain", "<p>a", false},
        {"no type, markup", "", "\n<!DOCTYPE html><p>a", true},
        {"no type, text", "", "\x82\xA0", false},
    };
    for (const Case& c : cases) {
        Window w;
        LoopbackServer server(Reply(c.contentType, c.body));
        w.Fetch(Url(server));
        EXPECT_EQ(w.form.PageTabs->currentWidget() == w.form.TextPage, c.text) << c.what;
        // Ctrl+U switches, and back.
        w.Key(Qt::Key_U, Qt::ControlModifier);
        EXPECT_EQ(w.form.PageTabs->currentWidget() == w.form.TextPage, !c.text) << c.what;
        w.Key(Qt::Key_U, Qt::ControlModifier);
        EXPECT_EQ(w.form.PageTabs->currentWidget() == w.form.TextPage, c.text) << c.what;
    }
}

TEST(Window, StatusAndSizeOfWhatCame) {
    Window w;
    // A 404 is still shown. The title goes to the window title, so the view holds only the rest.
    const std::string body = "<title>無い</title>\x82\xA0"; // Shift_JIS by the guess
    // An HTTP/1.1 reply with no headers at all, so the charset can only be guessed.
    LoopbackServer server({ReadRequest(), Send("HTTP/1.1 404 Not Found\r\n\r\n" + body), Close()});
    w.Fetch(Url(server));
    EXPECT_EQ(w.form.InfoLine->text(),
              QStringLiteral("404 Not Found　Shift_JIS (guess)　%1 バイト").arg(body.size()));
    EXPECT_EQ(w.Text(), QStringLiteral("あ"));
}

// A page, then one reached by its link from the keyboard, then Back and Forward: shown
// again from what came, the server asked nothing more.
TEST(Window, LinkByKeyboardThenBackAndForward) {
    Window w;
    const std::string first = "<title>一</title><p>前 <a href=\"second.html\">二へ</a> 後";
    const std::string second = "<title>二</title><p>二ページ目";
    // Two scripts, one for each connection in turn: the first page, then the second.
    LoopbackServer server(std::vector<std::vector<ServerStep>>{Reply("text/html", first),
                                                               Reply("text/html", second)});
    const QString firstUrl = Url(server, "/a/first.html");
    w.Fetch(firstUrl);
    ASSERT_EQ(w.Text(), QStringLiteral("前 二へ 後"));
    w.form.TextView->setFocus();
    // Tab from the text view selects the first link, as its selectedText shows.
    w.Key(Qt::Key_Tab); // to the link
    ASSERT_EQ(w.form.TextView->textCursor().selectedText(), QStringLiteral("二へ"));
    w.Key(Qt::Key_Return);
    // Waiting on the text as well keeps a completion left over from the first page from ending the
    // wait early. If the wait fails, the message gives the text, the URL, the request count and
    // the box count.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.form.DocumentComplete() && w.Text() == QStringLiteral("二ページ目"); },
        5000))
        << w.Text().toStdString() << " " << w.form.Edit3->text().toStdString() << " "
        << Requests(server) << " " << w.box.messages.size();
    // "second.html" resolves against /a/first.html to /a/second.html.
    EXPECT_EQ(w.form.Edit3->text(), Url(server, "/a/second.html")) << "the absolute URL";
    EXPECT_EQ(w.form.windowTitle(), QStringLiteral("二 - Torvane Sample"));
    EXPECT_EQ(Requests(server), 2u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.Finished(); }, 5000));

    // Alt+Left shows the first page again from history. The request count checked at the end
    // proves no fetch was made.
    w.Key(Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form.DocumentComplete(); }, 5000));
    EXPECT_EQ(w.Text(), QStringLiteral("前 二へ 後"));
    EXPECT_EQ(w.form.Edit3->text(), firstUrl);
    EXPECT_EQ(w.form.windowTitle(), QStringLiteral("一 - Torvane Sample"));
    EXPECT_TRUE(w.form.Memo1->toPlainText().startsWith(QStringLiteral("<title>一")));
    // On the oldest page Back does nothing, so the following Alt+Right lands on the second page.
    w.Key(Qt::Key_Left, Qt::AltModifier); // nothing before the first
    w.Key(Qt::Key_Right, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form.DocumentComplete(); }, 5000));
    EXPECT_EQ(w.Text(), QStringLiteral("二ページ目"));
    // The mouse's back and forward buttons, over the view.
    QTest::mouseClick(w.form.TextView->viewport(), Qt::BackButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form.DocumentComplete(); }, 5000));
    EXPECT_EQ(w.Text(), QStringLiteral("前 二へ 後"));
    QTest::mouseClick(w.form.TextView->viewport(), Qt::ForwardButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form.DocumentComplete(); }, 5000));
    EXPECT_EQ(w.Text(), QStringLiteral("二ページ目"));
    EXPECT_EQ(Requests(server), 2u) << "no new request";
    EXPECT_TRUE(w.box.messages.empty());
}

// A click on a link follows it; a link the fetch cannot follow says why in the box.
TEST(Window, LinkByMouseAndOneThatCannotBeFetched) {
    Window w;
    // Only two connections are scripted. The mailto link must fail before any request is made.
    LoopbackServer server(std::vector<std::vector<ServerStep>>{
        Reply("text/html", "<p><a href=\"b.html\">BBBB</a> <a href=\"mailto:a@example.com\">M</a>"),
        Reply("text/html", "<p>second")});
    w.Fetch(Url(server));
    // Position 2 lies inside "BBBB", the first link's text. The click goes to the centre of the
    // cursor rectangle there.
    QTextCursor onB(w.form.TextView->document());
    onB.setPosition(2);
    const QPoint at = w.form.TextView->cursorRect(onB).center();
    QTest::mouseClick(w.form.TextView->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.form.DocumentComplete() && w.Text() == QStringLiteral("second"); }, 5000));
    EXPECT_EQ(w.form.Edit3->text(), Url(server, "/b.html"));

    w.Key(Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form.DocumentComplete(); }, 5000));
    w.form.TextView->setFocus();
    // Two Tabs pass the first link and select "M".
    w.Key(Qt::Key_Tab);
    w.Key(Qt::Key_Tab);
    ASSERT_EQ(w.form.TextView->textCursor().selectedText(), "M");
    w.Key(Qt::Key_Return);
    // The failure may come after Return has been handled, so the test waits for the box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.box.messages.empty(); }, 5000));
    // FetchText gives Shift_JIS text; it is converted only for the failure message.
    EXPECT_EQ(w.box.messages[0], Torvane::FetchText(Torvane::ftUnknownScheme))
        << platform::SjisToUtf8(w.box.messages[0]);
    EXPECT_EQ(w.form.Edit3->text(), Url(server, "/")) << "left as it was";
    EXPECT_EQ(Requests(server), 2u);
}

// A redirect with the given status and Location and a short body, "moved", which the loop test
// expects to see shown.
std::vector<ServerStep> Redirect(int status, const std::string& location) {
    return {ReadRequest(),
            Send("HTTP/1.0 " + std::to_string(status) + " Moved\r\nLocation: " + location +
                 "\r\n\r\nmoved"),
            Close()};
}

// Redirections are followed: the last hop's page in both views, the URL field saying
// where it was found.
TEST(Window, RedirectionsFollowed) {
    Window w;
    // 301 leads to the absolute path /two. 307 leads to "three.html", which resolves against /two
    // to /three.html.
    LoopbackServer server(
        std::vector<std::vector<ServerStep>>{Redirect(301, "/two"), Redirect(307, "three.html"),
                                             Reply("text/html", "<title>着</title><p>最後")});
    w.Fetch(Url(server, "/one"));
    EXPECT_EQ(w.Text(), QStringLiteral("最後"));
    EXPECT_EQ(w.form.Edit3->text(), Url(server, "/three.html"));
    // The source view holds only the last hop's body, plus a line end.
    EXPECT_EQ(w.form.Memo1->toPlainText(), QStringLiteral("<title>着</title><p>最後\n"));
    EXPECT_EQ(Requests(server), 3u);
    // Three requests but one history entry: the hops are not pages of their own.
    EXPECT_EQ(w.form.History().Count(), 1u) << "one page seen";
    EXPECT_TRUE(w.box.messages.empty());
    // The button's label returns to "Get!" once the fetch is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.form.Button1->text() == "Get!"; }, 5000));
}

// A chain that goes round ends at the last reply, shown, with the reason in the box.
TEST(Window, RedirectionLoopStops) {
    Window w;
    // /a leads to /b and back to /a. Only two connections are scripted, so the loop must be
    // noticed without a third request.
    LoopbackServer server(
        std::vector<std::vector<ServerStep>>{Redirect(302, "/b"), Redirect(302, "/a")});
    w.form.Edit3->setText(Url(server, "/a"));
    // The message count is checked right after click() returns, with no wait in between.
    w.form.Button1->click(); // the box shows what the click raises
    ASSERT_EQ(w.box.messages.size(), 1u);
    EXPECT_TRUE(
        platform::SjisToUtf8(w.box.messages[0]).starts_with("リダイレクトをたどれませんでした"))
        << platform::SjisToUtf8(w.box.messages[0]);
    // The last reply is still shown: its body is in the source view and its URL is /b.
    EXPECT_EQ(w.form.Memo1->toPlainText(), "moved\n");
    EXPECT_EQ(w.form.Edit3->text(), Url(server, "/b"));
    EXPECT_EQ(Requests(server), 2u);
}

TEST(Window, HistoryKeepsTheLastPagesWithinItsBytes) {
    // Builds a page of the given size and URL; only the body's byte count matters to the history.
    auto page = [](std::size_t bytes, const char* url) {
        auto p = std::make_shared<TPage>();
        p->url = url;
        p->body.assign(bytes, 'x');
        return p;
    };
    TPageHistory history;
    for (int i = 0; i < 25; ++i)
        history.Add(page(10, std::to_string(i).c_str()));
    // Pages 0 to 24 went in. Going back stops at "5", so 20 were kept and the five oldest were
    // dropped.
    EXPECT_EQ(history.Count(), TPageHistory::kMostPages);
    EXPECT_EQ(history.Current()->url, "24");
    for (int i = 0; i < 30; ++i)
        history.Back();
    EXPECT_EQ(history.Current()->url, "5") << "the oldest went first";
    // Back at the oldest page does nothing, so Forward moves to "6".
    history.Back();
    history.Forward();
    EXPECT_EQ(history.Current()->url, "6");
    // Adding after going back drops 7 to 24, which leaves 5, 6 and new, 3 in all.
    history.Add(page(10, "new")); // what lay ahead goes
    EXPECT_EQ(history.Count(), 3u);
    EXPECT_FALSE(history.CanGoForward());

    constexpr std::size_t kMiB = std::size_t{1} << 20;
    TPageHistory big;
    // Three pages of 50 MiB make 150 MiB. The oldest goes, leaving 100 MiB within kMostBytes.
    for (const char* url : {"a", "b", "c"})
        big.Add(page(50 * kMiB, url));
    EXPECT_EQ(big.Count(), 2u) << "150 MiB is past the 128";
    EXPECT_LE(big.Bytes(), TPageHistory::kMostBytes);
    // A 200 MiB page drops every other page. It stays itself, though it exceeds kMostBytes.
    big.Add(page(200 * kMiB, "huge"));
    EXPECT_EQ(big.Count(), 1u) << "the page shown stays, however large";
    EXPECT_EQ(big.Current()->url, "huge");
}

// EUC-JP without a label: read as the guess says, then as each code chosen by its key,
// from the bytes already received.
TEST(Window, CharsetChosenByShortcut) {
    Window w;
    // No charset is labelled, so EUC-JP comes from the guess.
    const std::string euc = "<p>\xC6\xFC\xCB\xDC\xB8\xEC</p>"; // 日本語
    LoopbackServer server(Reply("text/html", euc));
    w.Fetch(Url(server));
    EXPECT_EQ(w.Text(), QStringLiteral("日本語"));
    EXPECT_TRUE(w.form.InfoLine->text().contains(QStringLiteral("EUC-JP (guess)")));
    struct Case {
        Qt::Key key;
        QString text;
        QString info;
    };
    // Each Ctrl+Alt key decodes the same bytes again. The Shift_JIS and UTF-8 results are built
    // from those bytes, by SjisToUtf8 and fromUtf8, rather than written out. ISO-2022-JP gives one
    // U+FFFD for each of the six bytes. Ctrl+Alt+A returns to the guess.
    const Case cases[] = {
        {Qt::Key_S, QString::fromStdString(platform::SjisToUtf8("\xC6\xFC\xCB\xDC\xB8\xEC")),
         QStringLiteral("Shift_JIS (chosen)")},
        {Qt::Key_U, QString::fromUtf8("\xC6\xFC\xCB\xDC\xB8\xEC"), // U+FFFD for each fault
         QStringLiteral("UTF-8 (chosen)")},
        {Qt::Key_J, QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"),
         QStringLiteral("ISO-2022-JP (chosen)")},
        {Qt::Key_E, QStringLiteral("日本語"), QStringLiteral("EUC-JP (chosen)")},
        {Qt::Key_A, QStringLiteral("日本語"), QStringLiteral("EUC-JP (guess)")},
    };
    for (const Case& c : cases) {
        w.Key(c.key, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.form.DocumentComplete(); }, 5000));
        EXPECT_EQ(w.Text(), c.text) << c.info.toStdString();
        EXPECT_TRUE(w.form.InfoLine->text().contains(c.info))
            << w.form.InfoLine->text().toStdString();
    }
    EXPECT_EQ(Requests(server), 1u) << "no new fetch";
    // The menu offers the same, in the same order, with its keys.
    const QList<QAction*> actions = w.form.CharsetMenu->actions();
    // Ten entries: Auto first and checked after Ctrl+Alt+A, and JIS at index 4 with Ctrl+Alt+J.
    ASSERT_EQ(actions.size(), 10);
    EXPECT_EQ(w.form.CharsetMenu->title(), QStringLiteral("文字コード"));
    EXPECT_EQ(actions[0]->text(), QStringLiteral("自動"));
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_EQ(actions[4]->text(), "JIS");
    EXPECT_EQ(actions[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J));
    // After the return to the guess, the source reads as it first did.
    EXPECT_EQ(w.form.Memo1->toPlainText(), QStringLiteral("<p>日本語</p>\n")) << "unchanged";
}

// A <meta> past the first 1024 bytes that names another charset than the guess has the
// page read again in it, as a browser does; one within them is the prescan's, which
// does not override the guess.
TEST(Window, LateMetaCharsetReadsThePageAgain) {
    const std::string euc = "<p>\xC6\xFC\xCB\xDC\xB8\xEC</p>"; // 日本語 in EUC-JP
    // 1100 x's plus the comment's markers make 1107 bytes, which pushes anything after them past
    // the first 1024.
    const std::string filler = "<!--" + std::string(1100, 'x') + "-->";
    struct Case {
        std::string page;
        QString text, info;
    };
    // A late meta naming Shift_JIS causes a second reading. One inside the first 1024 bytes leaves
    // the guess in place. A late one naming EUC-JP, the guess itself, changes nothing and the info
    // line still says guess.
    const Case cases[] = {
        {filler + "<meta charset=shift_jis>" + euc,
         QString::fromStdString(platform::SjisToUtf8("\xC6\xFC\xCB\xDC\xB8\xEC")),
         QStringLiteral("Shift_JIS (meta)")},
        {"<meta charset=shift_jis>" + filler + euc, QStringLiteral("日本語"),
         QStringLiteral("EUC-JP (guess)")},
        {filler + "<meta charset=euc-jp>" + euc, QStringLiteral("日本語"),
         QStringLiteral("EUC-JP (guess)")},
    };
    for (const Case& c : cases) {
        Window w;
        LoopbackServer server(Reply("text/html", c.page));
        w.Fetch(Url(server));
        EXPECT_EQ(w.Text(), c.text) << c.info.toStdString();
        EXPECT_TRUE(w.form.InfoLine->text().contains(c.info))
            << w.form.InfoLine->text().toStdString();
        EXPECT_EQ(Requests(server), 1u) << "read again, not fetched again";
    }
}

// The codes beyond the five with keys: UTF-16 and those of JIS X 0213, from the menu.
TEST(Window, CharsetMenuOffersUtf16AndJisX0213) {
    Window w;
    LoopbackServer server(Reply("text/html", "\x87\xA1")); // 㐂 in Shift_JIS-2004
    w.Fetch(Url(server));
    struct Case {
        int action;
        QString label, text;
    };
    // Actions 5 to 9 have no shortcut. UTF-16LE reads the two bytes as the single unit 0xA187, and
    // UTF-16BE as 0x87A1. The two JIS X 0213 codes other than Shift_JIS-2004 give two U+FFFD.
    const Case cases[] = {
        {5, "UTF-16LE", QStringLiteral("\uA187")},
        {6, "UTF-16BE", QStringLiteral("\u87A1")},
        {7, "Shift_JIS-2004", QStringLiteral("㐂")},
        {8, "EUC-JIS-2004", QStringLiteral("\uFFFD\uFFFD")},
        {9, "ISO-2022-JP-2004", QStringLiteral("\uFFFD\uFFFD")},
    };
    const QList<QAction*> actions = w.form.CharsetMenu->actions();
    ASSERT_EQ(actions.size(), 10);
    for (const Case& c : cases) {
        QAction* action = actions[c.action];
        EXPECT_EQ(action->text(), c.label);
        EXPECT_TRUE(action->shortcut().isEmpty()) << c.label.toStdString();
        action->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.form.DocumentComplete(); }, 5000));
        EXPECT_EQ(w.Text(), c.text) << c.label.toStdString();
        EXPECT_TRUE(w.form.InfoLine->text().contains(c.label + " (chosen)"))
            << w.form.InfoLine->text().toStdString();
    }
    EXPECT_EQ(Requests(server), 1u) << "no new fetch";
}

// The text view's context menu, in Japanese, holds the charset menu; a choice there reads
// the page again as the key does.
TEST(Window, ContextMenuChoosesTheCharset) {
    Window w;
    LoopbackServer server(Reply("text/html", "<p>\xC6\xFC\xCB\xDC\xB8\xEC</p>")); // 日本語, EUC-JP
    w.Fetch(Url(server));
    QStringList entries;
    // customContextMenuRequested runs the menu modally, so the timer polls every 10 ms for the
    // popup. It then reads the entries, with a separator as "-", picks action 2, and closes the
    // menu.
    QTimer user; // the user, once the menu is up: reads it, picks Shift_JIS, and it closes
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        user.stop();
        for (const QAction* action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        w.form.CharsetMenu->actions()[2]->trigger();
        menu->close();
    });
    user.start();
    // Returns only after the timer has closed the menu, so entries is filled by then.
    emit w.form.TextView->customContextMenuRequested(QPoint(5, 5)); // returns once it closes
    EXPECT_EQ(entries, QStringList({QStringLiteral("コピー"), QStringLiteral("すべて選択"),
                                    QStringLiteral("-"), QStringLiteral("文字コード")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form.DocumentComplete(); }, 5000));
    EXPECT_TRUE(w.form.InfoLine->text().contains(QStringLiteral("Shift_JIS (chosen)")))
        << w.form.InfoLine->text().toStdString();
    // Action 2 is the Shift_JIS entry, as the info line shows, and the menu marks it checked.
    EXPECT_TRUE(w.form.CharsetMenu->actions()[2]->isChecked());
    EXPECT_EQ(Requests(server), 1u);
}

TEST(Window, FindBar) {
    Window w;
    // In the view's text, "alpha" is at 0, "Alpha" at 11 after the block break at 10, and "alpine"
    // at 23.
    LoopbackServer server(Reply("text/html", "<p>alpha beta<p>Alpha gamma alpine"));
    w.Fetch(Url(server));
    EXPECT_FALSE(w.form.FindBar->isVisible());
    w.Key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(w.form.FindBar->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), w.form.FindEdit);
    auto selection = [&] {
        const QTextCursor c = w.form.TextView->textCursor();
        return std::pair(c.selectionStart(), c.selectedText());
    };
    // Incremental: each letter typed finds from where the match starts.
    QTest::keyClicks(w.form.FindEdit, "alp");
    EXPECT_EQ(selection(), std::pair(0, QStringLiteral("alp")));
    // The search restarts from the current match at 0, and "alpi" first appears at 23.
    QTest::keyClicks(w.form.FindEdit, "i");
    EXPECT_EQ(selection(), std::pair(23, QStringLiteral("alpi")));
    w.form.FindEdit->clear();
    QTest::keyClicks(w.form.FindEdit, "alpha");
    EXPECT_EQ(selection(), std::pair(0, QStringLiteral("alpha")));
    // Return in the find field goes to the next match. "Alpha" at 11 matching "alpha" shows that
    // case is ignored.
    w.Key(Qt::Key_Return); // the next, in any case
    EXPECT_EQ(selection(), std::pair(11, QStringLiteral("Alpha")));
    // No match follows 11, so F3 wraps to 0, and Shift+F3 from 0 wraps back to 11.
    w.Key(Qt::Key_F3); // round to the first
    EXPECT_EQ(selection().first, 0);
    w.Key(Qt::Key_F3, Qt::ShiftModifier); // back round to the last
    EXPECT_EQ(selection().first, 11);
    // "alphazzz" occurs nowhere, so FindNext reports false.
    QTest::keyClicks(w.form.FindEdit, "zzz");
    EXPECT_FALSE(w.form.FindNext(false));
    // Escape hides the bar and gives focus back to the text view.
    w.Key(Qt::Key_Escape);
    EXPECT_FALSE(w.form.FindBar->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), w.form.TextView);
}

TEST(Window, SaveTheViewInFront) {
    Window w;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString asked;
    QString answer;
    // This hook stands in for the dialog: it records the name offered and returns answer, where an
    // empty answer means cancelled.
    w.form.AskSaveFile = [&](const QString& suggested) {
        asked = suggested;
        return answer;
    };
    // Shift_JIS with bare LF line ends: the source is saved as it came, byte for byte.
    const std::string body = "<title>t</title>\n<p>\x93\xFA\x96\x7B\n<p>\xEF\xBD\n";
    LoopbackServer server(Reply("text/html; charset=Shift_JIS", body));
    w.Fetch(Url(server, "/docs/page.html"));
    auto contents = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll().toStdString();
    };

    answer = dir.filePath("text.txt");
    w.Key(Qt::Key_S, Qt::ControlModifier);
    // The name offered comes from the URL's last segment, with .txt for the text view and .html
    // for the source.
    EXPECT_EQ(asked, "page.txt");
    EXPECT_EQ(contents(answer), w.Text().toStdString());
    EXPECT_TRUE(contents(answer).starts_with("日本")) << "UTF-8";

    w.Key(Qt::Key_U, Qt::ControlModifier);
    answer = dir.filePath("source.html");
    w.Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(asked, "page.html");
    EXPECT_EQ(contents(answer), body);

    answer.clear(); // the dialog cancelled: nothing written, nothing said
    w.Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(w.box.messages.empty());

    // An unwritable path gives one box message that begins with that path.
    answer = dir.filePath("no/such/folder/x.html");
    w.Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(w.box.messages.size(), 1u);
    EXPECT_TRUE(platform::SjisToUtf8(w.box.messages[0]).starts_with(answer.toStdString()))
        << platform::SjisToUtf8(w.box.messages[0]);
}

TEST(Window, ZoomBothViews) {
    Window w;
    const double text = w.form.TextView->font().pointSizeF();
    // The source font is sized in pixels, 12 at zoom 0; the text view's is in points.
    const int source = w.form.Memo1->font().pixelSize();
    EXPECT_EQ(source, 12);
    // Ctrl+Plus and Ctrl+Equal both zoom in, giving step 2. Ctrl+Minus takes it to 1, and Ctrl+0
    // back to 0 and the starting sizes.
    w.Key(Qt::Key_Plus, Qt::ControlModifier);
    w.Key(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(w.form.ZoomStep(), 2);
    EXPECT_GT(w.form.TextView->font().pointSizeF(), text);
    EXPECT_GT(w.form.Memo1->font().pixelSize(), source);
    w.Key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(w.form.ZoomStep(), 1);
    w.Key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(w.form.ZoomStep(), 0);
    EXPECT_EQ(w.form.TextView->font().pointSizeF(), text);
    EXPECT_EQ(w.form.Memo1->font().pixelSize(), source);
    // Ctrl+wheel over either view; a wheel alone scrolls.
    for (QAbstractScrollArea* view : {static_cast<QAbstractScrollArea*>(w.form.TextView),
                                      static_cast<QAbstractScrollArea*>(w.form.Memo1)}) {
        const int before = w.form.ZoomStep();
        // An angle delta of (0, 120) is one notch up. With Ctrl held it adds one zoom step;
        // without it, the step stays as it was.
        QWheelEvent up(QPointF(5, 5), view->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(),
                       QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &up);
        EXPECT_EQ(w.form.ZoomStep(), before + 1);
        QWheelEvent plain(QPointF(5, 5), view->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &plain);
        EXPECT_EQ(w.form.ZoomStep(), before + 1);
    }
}

// A page of a few MB: the text view fills in pieces with the loop served between them,
// and ends with the whole text.
TEST(Window, LargePageFillsWhileTheWindowAnswers) {
    Window w;
    std::string html = "<title>big</title>";
    int paragraphs = 0;
    // Grows the page until it reaches 3 MiB (3,145,728 bytes). paragraphs counts the <p> elements,
    // and each one becomes a block.
    for (; html.size() < (std::size_t{3} << 20); ++paragraphs)
        html += "<p>段落 " + std::to_string(paragraphs) + " の本文です。";
    LoopbackServer server(Reply("text/html; charset=utf-8", html));
    int ticks = 0;
    platform::TTimer ticker;
    // Counts each 1 ms tick that fires while the view holds some text but isn't complete. Any
    // count above zero shows the event loop ran while the view filled.
    ticker.OnTimer = [&] {
        if (!w.form.TextView->document()->isEmpty() && !w.form.DocumentComplete()) ++ticks;
    };
    ticker.SetInterval(1);
    ticker.SetEnabled(true);
    w.form.Edit3->setText(Url(server));
    w.form.Button1Click();
    // The timeout is longer, 30 s, for a page of this size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form.DocumentComplete(); }, 30000));
    EXPECT_GT(ticks, 0) << "no event was handled while the view filled";
    EXPECT_TRUE(w.Text().endsWith(QStringLiteral("の本文です。")));
    // The title is not a block, so the block count equals the paragraph count.
    EXPECT_EQ(w.form.TextView->document()->blockCount(), paragraphs);
}

} // namespace
