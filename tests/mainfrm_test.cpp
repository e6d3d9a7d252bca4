// The main window: its form, then whole fetches from scripted loopback servers as the
// user starts them, with the status panel, the bar and the error box watched.
#include "app/mainfrm.h"
#include "fetch/torvane.h"
#include "platform/sjis.h"
#include "platform/strtoint.h"
#include "tests/support/fake_resolver.h"
#include "tests/support/loopback_server.h"
#include "tests/support/recording_error_box.h"
#include "tests/support/testsupport.h"
#include "tests/support/tls_server.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

QString Url(const LoopbackServer& server, const char* path = "/") {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.Port()).arg(QString::fromUtf8(path));
}

// Reads the panel's Window palette colour. Tests compare it with ButtonFace for the resting look,
// and with an explicit red or yellow for the state shown last.
QColor PanelColour(const TForm1& form) {
    return form.Panel1->palette().color(QPalette::Window);
}
// The default application palette's Button colour, which the panel has before any fetch and after
// a normal end.
QColor ButtonFace() {
    return QPalette().color(QPalette::Button);
}

// The window counts as reset only when all five hold. A bar back at 0 is what tells a finished
// reset apart from a fetch that merely stopped.
bool Idle(const TForm1& form) {
    return form.Button1->text() == "Get!" && form.CheckBox1->isEnabled() &&
           form.CheckBox2->isEnabled() && !form.Timer1.Enabled() && form.ProgressBar1->value() == 0;
}

// Checks the fetch-in-progress look: the button caption switched, both check boxes locked and the
// form's timer running. The bar is not checked, because it stays at 0 when no Content-Length
// arrives.
bool Busy(const TForm1& form) {
    return form.Button1->text() == QStringLiteral("中止") && !form.CheckBox1->isEnabled() &&
           !form.CheckBox2->isEnabled() && form.Timer1.Enabled();
}

// Every value the bar took.
struct BarValues {
    // Holds the values in the order they were emitted, the final reset to 0 included. QProgressBar
    // only emits when the value changes, so a repeated value appears once.
    std::vector<int> seen;
    // The connection is made at construction, so a BarValues must exist before the click to see
    // the first change.
    explicit BarValues(TForm1& form) {
        QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged,
                         [this](int v) { seen.push_back(v); });
    }
};

TEST(MainForm, Layout) {
    // The second argument is a callback that answers nullptr for every name it is given.
    TForm1 form(nullptr, [](const char*) -> const char* { return nullptr; });
    EXPECT_EQ(form.windowTitle(), "Torvane Sample");
    // Position and size are fixed numbers, and the child rectangles below are laid out against
    // them.
    EXPECT_EQ(form.pos(), QPoint(192, 107));
    EXPECT_EQ(form.size(), QSize(414, 400));
    // Equal minimum and maximum sizes would mean a fixed-size window.
    EXPECT_NE(form.minimumSize(), form.maximumSize()) << "resizable";
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(form.font().pixelSize(), 12);
    // The family is only checked where IPAPGothic is installed. There the form may carry either
    // the full-width family name written in the string or IPAPGothic itself.
    if (QFontDatabase::families().contains("IPAPGothic")) {
        const QString family = form.font().family();
        EXPECT_TRUE(family == QStringLiteral("ＭＳ Ｐゴシック") || family == "IPAPGothic")
            << family.toStdString();
    }

    struct Place {
        QWidget* widget;
        QRect rect;
    };
    // Each rectangle is x, y, width, height, in form coordinates.
    const Place places[] = {
        {form.PageTabs, {8, 32, 393, 241}},   {form.Button1, {320, 8, 75, 20}},
        {form.Edit1, {128, 280, 217, 20}},    {form.Edit2, {352, 280, 49, 20}},
        {form.CheckBox1, {16, 280, 97, 17}},  {form.Panel1, {8, 376, 209, 17}},
        {form.Edit3, {8, 8, 313, 20}},        {form.Memo2, {128, 304, 273, 65}},
        {form.CheckBox2, {16, 304, 105, 17}}, {form.ProgressBar1, {224, 376, 177, 16}},
    };
    // The class name in the failure message tells which widget is misplaced.
    for (const Place& p : places)
        EXPECT_EQ(p.widget->geometry(), p.rect) << p.widget->metaObject()->className();

    // The focus chain, from the text view on, through the controls that take focus (the
    // tab bar's own place aside).
    const std::vector<QWidget*> order = {form.TextView, form.FindEdit, form.Memo1,     form.Button1,
                                         form.Edit1,    form.Edit2,    form.CheckBox1, form.Edit3,
                                         form.Memo2,    form.CheckBox2};
    // Collects, in focus order, only the widgets listed in order. Anything else in the chain, such
    // as the tab bar, is skipped.
    std::vector<QWidget*> chain;
    QWidget* w = form.TextView;
    do {
        if (std::find(order.begin(), order.end(), w) != order.end()) chain.push_back(w);
        // The loop stops once it wraps back to TextView. It also stops once more widgets have been
        // collected than order lists, so a chain that never returns to TextView still ends and
        // fails the comparison.
        w = w->nextInFocusChain();
    } while (w != form.TextView && chain.size() <= order.size());
    EXPECT_EQ(chain, order);
    EXPECT_EQ(form.PageTabs->tabText(0), QStringLiteral("テキスト"));
    EXPECT_EQ(form.PageTabs->tabText(1), QStringLiteral("ソース"));
    // Before any fetch the tab widget shows Memo1, the page on tab index 1.
    EXPECT_EQ(form.PageTabs->currentWidget(), form.Memo1) << "before any page";
    EXPECT_TRUE(form.TextView->isReadOnly());

    EXPECT_EQ(form.Memo1->toPlainText(), "");
    EXPECT_EQ(form.Button1->text(), "Get!");
    EXPECT_TRUE(form.Button1->isDefault());
    EXPECT_EQ(form.Edit1->text(), "");
    EXPECT_EQ(form.Edit2->text(), "");
    EXPECT_EQ(form.CheckBox1->text(), QStringLiteral("Proxyを使う"));
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_EQ(form.Panel1->text(), QStringLiteral("接続状態"));
    EXPECT_EQ(form.Panel1->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(PanelColour(form), ButtonFace());
    EXPECT_TRUE(form.Edit3->text().startsWith("http://"));
    EXPECT_EQ(form.CheckBox2->text(), QStringLiteral("追加のヘッダ"));
    EXPECT_FALSE(form.CheckBox2->isChecked());
    EXPECT_EQ(form.ProgressBar1->minimum(), 0);
    EXPECT_EQ(form.ProgressBar1->maximum(), 100);
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    EXPECT_FALSE(form.ProgressBar1->isTextVisible());
    EXPECT_FALSE(form.Timer1.Enabled());
    EXPECT_EQ(form.Timer1.Interval(), 100);
    for (QPlainTextEdit* memo : {form.Memo1, form.Memo2}) {
        EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_FALSE(memo->isReadOnly());
    }
    EXPECT_EQ(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded) << "it scrolls";
    EXPECT_EQ(form.Memo2->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The extra headers are three CRLF-terminated lines. The newline count pins the total, so
    // nothing may sit between the Referer line and the two cache lines.
    const std::string headers = form.ExtraHeaderText();
    EXPECT_TRUE(headers.starts_with("Referer: http://")) << headers;
    EXPECT_TRUE(headers.ends_with("\r\nIf-Modified-Since: Wed, 17 Nov 1999 00:59:53 GMT\r\n"
                                  "If-None-Match: \"16b955-1f82-3831fe09\"\r\n"))
        << headers;
    EXPECT_EQ(std::count(headers.begin(), headers.end(), '\n'), 3);
}

// A reply of Content-Length 1000 whose header block is 200 bytes, in two parts.
std::string Header200() {
    const std::string start = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\nX-Pad: ";
    return start + std::string(200 - start.size() - 4, 'p') + "\r\n\r\n";
}

// A page of several MB goes into the box in pieces: the text is the same as the whole
// page set at once, and the window answers between the pieces.
TEST(MainForm, LargePageShowsWholeWhileTheWindowAnswers) {
    // Adds numbered CRLF lines until the page reaches 3 << 20 = 3145728 bytes or more. That is
    // large enough that filling the memo takes many event-loop turns.
    std::string page;
    for (int line = 0; page.size() < (std::size_t{3} << 20); ++line)
        page += "\x93\xFA\x96\x7B line " + std::to_string(line) + "\r\n"; // 日本
    // The test expects no message to be recorded for a fetch that succeeds.
    ScopedRecordingBox box;
    TForm1 form;
    form.show();
    // The header carries no Content-Length, so the page ends only when the server closes.
    LoopbackServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n" + page), Close()});
    form.Edit3->setText(Url(server, "/big"));
    int ticks = 0;
    platform::TTimer ticker;
    // Counts ticks only after the memo has some text. A positive count therefore proves that
    // events ran while the text was going in, not merely before it began.
    ticker.OnTimer = [&] {
        if (!form.Memo1->document()->isEmpty()) ++ticks;
    };
    ticker.SetInterval(1);
    ticker.SetEnabled(true);
    form.Button1Click();
    // The reference is a fresh edit given the whole converted page in one setPlainText call.
    // Piecewise insertion must match it exactly, line breaks included.
    QPlainTextEdit whole;
    whole.setPlainText(QString::fromStdString(platform::SjisToUtf8(page)));
    // The comparison is made with == inside EXPECT_TRUE, so a failure does not print several MB of
    // text.
    EXPECT_TRUE(form.Memo1->toPlainText() == whole.toPlainText());
    EXPECT_GT(ticks, 0) << "no event was handled while the page went in";
    EXPECT_TRUE(box.messages.empty());
}

TEST(MainForm, Fetches) {
    struct Case {
        const char* what;
        std::vector<ServerStep> script;
        QString memo;
        // Captions are read right after Button1Click returns. The tests rely on it returning only
        // once the fetch has ended.
        QString caption;              // when HttpGet has returned
        std::vector<int> barUntilEnd; // what the bar showed until the window was idle
    };
    // Header200 plus this body makes 1200 bytes against a Content-Length of 1000. After the first
    // 700 bytes the bar reads 70, and after all of them it is held at 100.
    const std::string body(1000, 'b');
    ASSERT_EQ(Header200().size(), 200u);
    // Each case runs through this script: a request read, sends and pauses, then a close.
    const Case cases[] = {
        {"Content-Length 1000",
         {ReadRequest(), Send(Header200() + body.substr(0, 500)), Pause(400),
          Send(body.substr(500)), Pause(300), Close()},
         QString::fromStdString(body + "\n"),
         QStringLiteral("転送バイト数:1000bytes"),
         {70, 100, 0}},
        {"no Content-Length",
         {ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n"), Pause(300), Send("\x82\xA0"), Close()},
         QStringLiteral("あ\n"),
         QStringLiteral("転送バイト数は不明です"),
         {}},
        // Ticks read the header for a while: none of them may raise a box.
        {"Content-Length not a number",
         {ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: many\r\n\r\nab"), Pause(400),
          Close()},
         QStringLiteral("ab\n"),
         QStringLiteral("転送バイト数は不明です"),
         {}},
    };
    // Each case gets its own box, form, bar recorder and server, so nothing carries over between
    // cases.
    for (const Case& c : cases) {
        ScopedRecordingBox box;
        TForm1 form;
        form.show();
        BarValues bar(form);
        LoopbackServer server(c.script);
        form.Edit3->setText(Url(server, "/page"));
        // The watcher samples the panel every 10 ms and keeps only changes, giving the distinct
        // captions in order. The receiving caption must be among them, however the ticks fall.
        std::vector<QString> captions; // what the panel said during the wait
        platform::TTimer watcher;
        watcher.OnTimer = [&] {
            if (captions.empty() || captions.back() != form.Panel1->text())
                captions.push_back(form.Panel1->text());
        };
        watcher.SetInterval(10);
        watcher.SetEnabled(true);

        form.Button1Click();
        // The watcher stops before the later waits, so captions holds only what was shown during
        // the click.
        watcher.SetEnabled(false);
        EXPECT_EQ(form.Memo1->toPlainText(), c.memo) << c.what;
        EXPECT_EQ(form.Panel1->text(), c.caption) << c.what;
        // The request line must be HTTP/1.0 with the path alone, since no proxy is set.
        EXPECT_TRUE(server.Received().starts_with("GET /page HTTP/1.0\r\n")) << c.what;
        EXPECT_NE(
            std::find(captions.begin(), captions.end(), QStringLiteral("データを受信しています")),
            captions.end())
            << c.what;
        // The next tick finds the connection closed and returns the window to idle
        // (unless a tick inside the wait already did).
        if (form.Timer1.Enabled()) {
            EXPECT_TRUE(Busy(form)) << c.what;
            EXPECT_TRUE(RunUntil([&] { return !form.Timer1.Enabled(); })) << c.what;
            EXPECT_EQ(form.Panel1->text(), QStringLiteral("切断されました")) << c.what;
            EXPECT_EQ(PanelColour(form), ButtonFace()) << c.what;
        }
        EXPECT_TRUE(Idle(form)) << c.what;
        // Ticks fall where the machine lets them: the bar may skip the halfway value, but
        // it only rises, ends full (1200 bytes of 1000 is past 100) and is reset after.
        if (c.barUntilEnd.empty()) {
            EXPECT_TRUE(bar.seen.empty()) << c.what;
        } else {
            ASSERT_GE(bar.seen.size(), 2u) << c.what;
            // The last value is left out of the sorted check, because it is the reset to 0 after
            // 100.
            EXPECT_TRUE(std::is_sorted(bar.seen.begin(), bar.seen.end() - 1)) << c.what;
            EXPECT_EQ(bar.seen[bar.seen.size() - 2], 100) << c.what;
            EXPECT_EQ(bar.seen.back(), 0) << c.what;
            for (int v : bar.seen)
                EXPECT_TRUE(v == 0 || v == 70 || v == 100) << c.what << ": " << v;
        }
        EXPECT_TRUE(box.messages.empty()) << c.what;
    }
}

TEST(MainForm, ProxyAndExtraHeadersGoWithTheRequest) {
    ScopedRecordingBox box;
    // The resolver records every name it is asked for. The count check further down relies on that
    // record.
    FakeResolver resolver;
    TForm1 form;
    LoopbackServer proxy({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nvia"), Close()});
    form.CheckBox1->setChecked(true);
    form.Edit1->setText("127.0.0.1");
    // The proxy port is the loopback server's own port, so the request lands on the proxy script.
    form.Edit2->setText(QString::number(proxy.Port()));
    form.CheckBox2->setChecked(true);
    form.Edit3->setText("http://origin.invalid/x");
    form.Button1Click();
    EXPECT_EQ(form.Memo1->toPlainText(), "via\n");
    const std::string request = proxy.Received();
    // Through a proxy, the request line carries the absolute URL instead of the path.
    EXPECT_TRUE(request.starts_with("GET http://origin.invalid/x HTTP/1.0\r\n")) << request;
    // The extra header text must follow the Host line directly.
    EXPECT_NE(request.find("Host: origin.invalid\r\n" + form.ExtraHeaderText()), std::string::npos)
        << request;
    // The origin name is never looked up; only the proxy address given as an IP is used. The
    // .invalid name could not resolve anyway.
    EXPECT_EQ(std::count(resolver.asked.begin(), resolver.asked.end(), "origin.invalid"), 0);
    EXPECT_TRUE(box.messages.empty());
}

// Typed text beyond ASCII reaches the server as UTF-8, percent-encoded.
TEST(MainForm, TypedUrlGoesAsUtf8) {
    ScopedRecordingBox box;
    TForm1 form;
    LoopbackServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nok"), Close()});
    form.Edit3->setText(QStringLiteral("http://127.0.0.1:%1/日本 語?q=①").arg(server.Port()));
    form.Button1Click();
    EXPECT_EQ(form.Memo1->toPlainText(), "ok\n");
    // The path and query are sent as UTF-8 bytes, each written %XX. For example, the space becomes
    // %20 and ① becomes its three bytes %E2%91%A0.
    EXPECT_TRUE(server.Received().starts_with(
        "GET /%E6%97%A5%E6%9C%AC%20%E8%AA%9E?q=%E2%91%A0 HTTP/1.0\r\n"))
        << server.Received();
    EXPECT_TRUE(box.messages.empty());
}

// A UTF-8 page reads as it was written; what Shift_JIS cannot hold shows as a reference.
TEST(MainForm, Utf8PageShowsReadably) {
    ScopedRecordingBox box;
    TForm1 form;
    LoopbackServer server({ReadRequest(),
                           Send("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                                "<title>日本語のページ ①～</title>😀\n"),
                           Close()});
    form.Edit3->setText(QStringLiteral("http://127.0.0.1:%1/").arg(server.Port()));
    form.Button1Click();
    // The characters ①, ～ and the kanji come through as themselves. The emoji beyond the BMP
    // becomes a hexadecimal numeric reference.
    EXPECT_EQ(form.Memo1->toPlainText(),
              QStringLiteral("<title>日本語のページ ①～</title>&#x1F600;\n"));
    EXPECT_TRUE(box.messages.empty());
}

TEST(MainForm, RefusedConnection) {
    ScopedRecordingBox box;
    TForm1 form;
    form.show();
    form.Memo1->setPlainText("old");
    // The message must contain the ECONNREFUSED number, so the port has to refuse the connection.
    form.Edit3->setText(QStringLiteral("http://127.0.0.1:%1/").arg(RefusedPort()));
    // The box stays open until a tick has shown the error and reset the window.
    QString captionWhileOpen;
    QColor colourWhileOpen;
    // The box stays open until this callback returns true, which it does only once the window is
    // idle. The caption and colour it records are therefore those shown while the error was still
    // on screen.
    box.KeepOpenUntil([&] {
        if (!Idle(form)) return false;
        captionWhileOpen = form.Panel1->text();
        colourWhileOpen = PanelColour(form);
        return true;
    });
    form.Button1Click();
    ASSERT_EQ(box.messages.size(), 1u);
    EXPECT_NE(box.messages[0].find(std::to_string(ECONNREFUSED)), std::string::npos);
    EXPECT_EQ(captionWhileOpen, QStringLiteral("エラーが発生しました"));
    EXPECT_EQ(colourWhileOpen, QColor(255, 0, 0));
    // The old memo text is cleared even though nothing arrived.
    EXPECT_EQ(form.Memo1->toPlainText(), "");
    EXPECT_EQ(form.Panel1->text(), QStringLiteral("転送バイト数は不明です"));
    // The reset after the box changes the caption but keeps the error colour.
    EXPECT_EQ(PanelColour(form), QColor(255, 0, 0)) << "stays red";
    EXPECT_TRUE(Idle(form));
}

// A certificate that nothing trusts: the failure is an error like any other, in the box.
TEST(MainForm, HttpsCertificateFailureShowsInTheBox) {
    const TlsCertificates certs;
    ASSERT_TRUE(certs.Error().empty()) << certs.Error();
    const TlsServer server(
        {"--mode", "hold", "--cert", certs.File("good.pem"), "--key", certs.File("good.key")});
    ScopedRecordingBox box;
    TForm1 form;
    form.Edit3->setText(QStringLiteral("https://127.0.0.1:%1/").arg(server.Port()));
    form.Button1Click();
    ASSERT_EQ(box.messages.size(), 1u);
    // The message is compared with FetchText as bytes; the stream converts them to UTF-8 only to
    // print on failure.
    EXPECT_TRUE(box.messages[0].ends_with(Torvane::FetchText(Torvane::ftTlsUnknownIssuer)))
        << platform::SjisToUtf8(box.messages[0]);
    EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsFailed);
    EXPECT_EQ(form.Memo1->toPlainText(), "");
    // Waits up to 5000 ms, because the reset comes from a later tick, not from the click.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Idle(form); }, 5000)) << "the window resets";
}

TEST(MainForm, ProxyWithEmptyPortRaisesBeforeAnyFetch) {
    ScopedRecordingBox box;
    TForm1 form;
    form.show();
    // Restores FetchState when the test ends, so a state left by earlier tests cannot steer this
    // one.
    const ScopedValue state(Torvane::FetchState, Torvane::fsIdle); // as if no fetch had run
    std::string expected;
    // The expected text is whatever StrToInt raises for an empty string. The form must show that
    // same conversion error for the empty port field.
    try {
        platform::StrToInt("");
    } catch (const platform::EConvertError& e) {
        expected = e.Message();
    }
    form.CheckBox1->setChecked(true);
    form.Edit1->setText("127.0.0.1");
    // A real click goes through the button's signal, as a user's would, instead of calling
    // Button1Click.
    form.Button1->click();
    EXPECT_EQ(box.messages, std::vector<std::string>{expected});
    EXPECT_TRUE(Busy(form));
    EXPECT_TRUE(
        RunUntil([&] { return form.Panel1->text() == QStringLiteral("接続していません"); }));
    // The failure happens before any fetch, so the state stays at fsIdle. Ticks show the
    // not-connected caption but never reset the window.
    EXPECT_TRUE(Busy(form)) << "state 0 leaves the window busy";
    // The second click aborts, returns the window to idle and raises no further message.
    form.Button1->click(); // 中止
    EXPECT_TRUE(Idle(form));
    EXPECT_EQ(box.messages.size(), 1u);
}

TEST(MainForm, EmptyUrl) {
    ScopedRecordingBox box;
    FakeResolver resolver;
    TForm1 form;
    form.show();
    form.Memo1->setPlainText("old");
    form.Edit3->clear();
    // The empty URL raises one message at once. The memo and caption stay as they were until a
    // later tick resets the window.
    form.Button1->click();
    ASSERT_EQ(box.messages.size(), 1u);
    EXPECT_EQ(form.Memo1->toPlainText(), "old");
    EXPECT_EQ(form.Panel1->text(), QStringLiteral("接続状態"));
    EXPECT_TRUE(RunUntil([&] { return Idle(form); }));
    EXPECT_EQ(form.Panel1->text(), QStringLiteral("切断されました"));
    // No lookup is attempted for an empty URL.
    EXPECT_TRUE(resolver.asked.empty());
}

TEST(MainForm, AbortWhileReceiving) {
    ScopedRecordingBox box;
    TForm1 form;
    form.show();
    LoopbackServer server(
        {ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: 99\r\n\r\npart"), Hold()});
    form.Edit3->setText(Url(server));
    platform::TTimer user;
    // The user timer runs inside Button1Click's wait. It clicks the button, then reading 中止, at
    // the first sign of receiving, and disables itself first so the click fires once.
    user.OnTimer = [&] {
        if (form.Panel1->text() == QStringLiteral("データを受信しています")) {
            user.SetEnabled(false);
            form.Button1->click();
        }
    };
    user.SetInterval(10);
    user.SetEnabled(true);
    form.Button1Click();
    EXPECT_EQ(form.Memo1->toPlainText(), "part\n");
    EXPECT_EQ(form.Panel1->text(), QStringLiteral("転送バイト数:99bytes"));
    // After an abort the panel keeps the colour of the last state shown, here yellow.
    EXPECT_EQ(PanelColour(form), QColor(255, 255, 0)) << "the last state shown";
    EXPECT_TRUE(Idle(form));
    EXPECT_TRUE(box.messages.empty());
}

TEST(MainForm, CloseWaitsForTheFetch) {
    ScopedRecordingBox box;
    TForm1 form;
    form.show();
    LoopbackServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nx"), Hold()});
    form.Edit3->setText(Url(server));
    bool visibleAfterClose = false;
    platform::TTimer user;
    user.OnTimer = [&] {
        if (form.Panel1->text() != QStringLiteral("データを受信しています")) return;
        user.SetEnabled(false);
        // close() during a fetch leaves the form visible. AbortFetch then ends the wait so
        // Button1Click can return.
        form.close();
        visibleAfterClose = form.isVisible();
        Torvane::AbortFetch(); // the fetch ends
    };
    user.SetInterval(10);
    user.SetEnabled(true);
    form.Button1Click();
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_TRUE(form.isVisible()) << "closes only once the click has returned";
    EXPECT_EQ(form.Memo1->toPlainText(), "x\n");
    // The pending close happens on its own once the click has returned.
    EXPECT_TRUE(RunUntil([&] { return !form.isVisible(); }));
    form.show();
    // With no fetch running, close() hides the form at once.
    form.close(); // no fetch now: closes at once
    EXPECT_FALSE(form.isVisible());
}

TEST(MainForm, EnterKey) {
    ScopedRecordingBox box;
    TForm1 form;
    form.show();
    // In a single-line field Enter presses Button1.
    for (QLineEdit* edit : {form.Edit1, form.Edit2, form.Edit3}) {
        // A new server for each field, since each script serves one request. Edit3 is reset each
        // time to the new port.
        LoopbackServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nhit"), Close()});
        form.Edit3->setText(Url(server));
        form.Memo1->clear();
        QTest::keyClick(edit, Qt::Key_Return);
        // The x coordinate tells which of the three fields failed.
        EXPECT_EQ(form.Memo1->toPlainText(), "hit\n") << edit->geometry().x();
        // The server's thread marks itself finished just after its close.
        EXPECT_TRUE(RunUntil([&] { return server.Finished(); }));
        // Returns the buttons and boxes to their starting state before the next field's key press.
        form.ResetControls();
    }
    // In a memo it makes a line break.
    for (QPlainTextEdit* memo : {form.Memo1, form.Memo2}) {
        memo->setPlainText("ab");
        memo->moveCursor(QTextCursor::End);
        // In a memo, Return only edits text and starts no fetch, so the window stays idle.
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClick(memo, Qt::Key_C);
        EXPECT_EQ(memo->toPlainText(), "ab\nc");
        EXPECT_TRUE(Idle(form));
    }
    EXPECT_TRUE(box.messages.empty());
}

TEST(MainForm, AbortBeforeTheConnectionIsUp) {
    ScopedRecordingBox box;
    FakeResolver resolver;
    // Lookups of this name never finish. The status caption therefore stays on the host-lookup
    // text until the abort.
    resolver.stalls.insert("stalled.invalid");
    TForm1 form;
    form.show();
    form.Memo1->setPlainText("old");
    form.Edit3->setText("http://stalled.invalid/");
    bool idleAtOnce = false;
    bool transferRunsOn = false;
    platform::TTimer user;
    user.OnTimer = [&] {
        if (form.Panel1->text() != QStringLiteral("ホストを探しています")) return;
        user.SetEnabled(false);
        form.Button1->click(); // 中止
        // Right after the abort click, the window is already idle. The transfer object is still
        // present and still in the lookup state.
        idleAtOnce = Idle(form);
        transferRunsOn =
            Torvane::CurrentTransfer != nullptr && Torvane::GetFetchState() == Torvane::fsLookup;
    };
    user.SetInterval(10);
    user.SetEnabled(true);
    // The lookup never ends, so the wait ends by the connect timeout.
    const ScopedValue connectTimeout(Torvane::ConnectTimeout, 1);
    form.Button1Click();
    EXPECT_TRUE(idleAtOnce);
    EXPECT_TRUE(transferRunsOn);
    // The ScopedValue is still alive here, so the 120 must have been written back by HttpGet
    // itself.
    EXPECT_EQ(Torvane::ConnectTimeout, 120) << "HttpGet puts it back";
    EXPECT_EQ(form.Memo1->toPlainText(), "");
    EXPECT_EQ(form.Panel1->text(), QStringLiteral("転送バイト数は不明です"));
    EXPECT_TRUE(Idle(form));
    ASSERT_EQ(box.messages.size(), 1u);
    EXPECT_EQ(platform::SjisToUtf8(box.messages[0]), "時間内にサーバーが見つかりませんでした。");
}

TEST(MainForm, ErrorWhileConnectedWithTheBoxOpen) {
    ScopedRecordingBox box;
    TForm1 form;
    form.show();
    LoopbackServer server({ReadRequest(),
                           Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npartial"),
                           Pause(300), Reset()});
    form.Edit3->setText(Url(server));
    // The box stays open until a tick has seen the failure and reset the window.
    QString captionWhileOpen;
    // The box is held open until the button caption is back to "Get!". The captured caption is the
    // error caption shown during the reset.
    box.KeepOpenUntil([&] {
        if (form.Button1->text() != "Get!") return false;
        captionWhileOpen = form.Panel1->text();
        return true;
    });
    form.Button1Click();
    ASSERT_EQ(box.messages.size(), 1u);
    EXPECT_NE(box.messages[0].find(std::to_string(ECONNRESET)), std::string::npos)
        << platform::SjisToUtf8(box.messages[0]);
    EXPECT_EQ(captionWhileOpen, QStringLiteral("エラーが発生しました"));
    // The bytes that arrived before the reset stay in the memo.
    EXPECT_EQ(form.Memo1->toPlainText(), "partial\n") << "what arrived";
    EXPECT_EQ(form.Panel1->text(), QStringLiteral("転送バイト数:100bytes"));
    EXPECT_EQ(PanelColour(form), QColor(255, 0, 0)) << "stays red";
    EXPECT_TRUE(Idle(form));
}

TEST(MainForm, NoReplyInTime) {
    ScopedRecordingBox box;
    TForm1 form;
    form.show();
    form.Memo1->setPlainText("old");
    // The server reads the request and never answers, so the 1-second response timeout fires
    // before any data.
    LoopbackServer server({ReadRequest(), Hold()});
    form.Edit3->setText(Url(server));
    const ScopedValue responseTimeout(Torvane::ResponseTimeout, 1);
    form.Button1Click();
    // The timeout was changed for this test only. HttpGet itself writes 120 back, while the
    // ScopedValue is still in scope.
    EXPECT_EQ(Torvane::ResponseTimeout, 120) << "HttpGet puts it back";
    ASSERT_EQ(box.messages.size(), 1u);
    EXPECT_EQ(platform::SjisToUtf8(box.messages[0]),
              "時間内にサーバーからのデータ転送が開始されませんでした。");
    // With no data received, the old memo text is cleared and nothing replaces it.
    EXPECT_EQ(form.Memo1->toPlainText(), "");
    EXPECT_TRUE(RunUntil([&] { return Idle(form); }));
    EXPECT_EQ(form.Panel1->text(), QStringLiteral("エラーが発生しました"));
    EXPECT_EQ(PanelColour(form), QColor(255, 0, 0));
    EXPECT_TRUE(server.Received().starts_with("GET / HTTP/1.0\r\n"));
}

// Silence after some data: the page shows what arrived, then the interruption note.
TEST(MainForm, ReplyStopsInTime) {
    ScopedRecordingBox box;
    TForm1 form;
    form.show();
    // The data arrives and then nothing follows, so the same 1-second timeout fires mid-transfer.
    LoopbackServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nhalf a page"), Hold()});
    form.Edit3->setText(Url(server));
    const ScopedValue responseTimeout(Torvane::ResponseTimeout, 1);
    form.Button1Click();
    ASSERT_EQ(box.messages.size(), 1u);
    EXPECT_EQ(platform::SjisToUtf8(box.messages[0]),
              "時間内にサーバーからデータ転送が行われなくなりました。");
    // The memo keeps what arrived and ends with the interruption note on a line of its own.
    EXPECT_EQ(form.Memo1->toPlainText(),
              QStringLiteral("half a page\n<HR><H3>転送が中断されました!</H3>\n"));
    // The window returns to idle on a later tick, not within the click.
    EXPECT_TRUE(RunUntil([&] { return Idle(form); }));
}

} // namespace
