// Pages through the window: the time from Get! to the page in Memo1 (painted once), and
// the longest the event loop went without handling anything while that happened, which
// is what a user sees as a freeze.
#include "app/document_view.h"
#include "app/document_worker.h"
#include "app/mainfrm.h"
#include "encoding/unicode.h"
#include "fetch/torvane.h"
#include "platform/timer.h"
#include "tests/support/loopback_server.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void BM_TwentyMegabytePage(benchmark::State& state) {
    testsupport::Iconv toSjis("EUC-JP", "SHIFT_JIS");
    const std::string page = toSjis(testsupport::EucPage(20 << 20, 3));
    const std::string reply =
        "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
    double longestGapMs = 0;
    for (auto _ : state) {
        testsupport::LoopbackServer server(
            {testsupport::ReadRequest(), testsupport::Send(reply), testsupport::Close()});
        TForm1 form;
        form.show();
        form.Edit3->setText(
            QString::fromStdString("http://127.0.0.1:" + std::to_string(server.Port()) + "/"));
        // Ticks every 10 ms; the widest space between two is the longest freeze.
        platform::TTimer probe;
        Clock::time_point last = Clock::now();
        double gap = 0;
        probe.OnTimer = [&] {
            const Clock::time_point now = Clock::now();
            gap = std::max(gap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        };
        probe.SetInterval(10);
        probe.SetEnabled(true);
        form.Button1Click();
        form.Memo1->grab(); // lay out and paint what is shown
        QCoreApplication::processEvents();
        const Clock::time_point now = Clock::now();
        gap = std::max(gap, std::chrono::duration<double, std::milli>(now - last).count());
        longestGapMs = std::max(longestGapMs, gap);
        benchmark::DoNotOptimize(form.Memo1->document()->characterCount());
    }
    state.counters["longest_freeze_ms"] = longestGapMs;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_TwentyMegabytePage)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// A server that never stops sending, with 中止 pressed after abortAfterMs (0: never, so
// the page limit ends it). Reports the longest freeze, the time from the press (or from
// Get!) until text shows in Memo1 and until all of it is in, and the process's peak
// memory beside the limit.
void BM_EndlessServer(benchmark::State& state) {
    const int abortAfterMs = static_cast<int>(state.range(0));
    double longestGapMs = 0, shownMs = 0, allInMs = 0;
    for (auto _ : state) {
        testsupport::LoopbackServer server({testsupport::ReadRequest(),
                                            testsupport::Send("HTTP/1.0 200 OK\r\n\r\n"),
                                            testsupport::Flood(std::string(98, 'x') + "\r\n")},
                                           "127.0.0.1", 60000);
        TForm1 form;
        form.show();
        form.Edit3->setText(
            QString::fromStdString("http://127.0.0.1:" + std::to_string(server.Port()) + "/"));
        platform::TTimer probe, user;
        Clock::time_point last = Clock::now(), from = last, shown{};
        double gap = 0;
        probe.OnTimer = [&] {
            const Clock::time_point now = Clock::now();
            gap = std::max(gap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            if (shown == Clock::time_point{} && !form.Memo1->document()->isEmpty()) shown = now;
        };
        probe.SetInterval(10);
        probe.SetEnabled(true);
        user.OnTimer = [&] {
            user.SetEnabled(false);
            from = Clock::now();
            form.Button1Click(); // 中止
        };
        if (abortAfterMs > 0) {
            user.SetInterval(abortAfterMs);
            user.SetEnabled(true);
        }
        form.Button1Click();
        form.Memo1->grab();
        QCoreApplication::processEvents();
        const Clock::time_point now = Clock::now();
        if (shown == Clock::time_point{}) shown = now;
        gap = std::max(gap, std::chrono::duration<double, std::milli>(now - last).count());
        longestGapMs = std::max(longestGapMs, gap);
        shownMs =
            std::max(shownMs, std::chrono::duration<double, std::milli>(shown - from).count());
        allInMs = std::max(allInMs, std::chrono::duration<double, std::milli>(now - from).count());
        benchmark::DoNotOptimize(form.Memo1->document()->characterCount());
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["longest_freeze_ms"] = longestGapMs;
    state.counters["text_shown_ms"] = shownMs;
    state.counters["all_in_ms"] = allInMs;
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["limit_mb"] = static_cast<double>(TForm1::kMaxPageSize >> 20);
}
BENCHMARK(BM_EndlessServer)
    ->Arg(0)
    ->Arg(300)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A news page's mix, in UTF-8: a head of script and style, then headings, paragraphs
// with links and emphasis, lists and a table row now and then, to about bytes; lines of a
// few hundred bytes, as such pages have.
std::string NewsPage(std::size_t bytes) {
    std::string page = "<!DOCTYPE html><html><head><meta charset=utf-8><title>記事</title>"
                       "<style>body{margin:0}.nav{display:flex}</style><script>var a=[";
    for (std::size_t i = 0; i < bytes / 8; i += 64)
        page += "1111111111111111111111111111111111111111111111111111111111111,\n";
    page += "];</script></head><body>\n";
    for (int i = 0; page.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        page +=
            "<h2>見出し " + n +
            "</h2><p>今日の東京は晴れ、気温は二十度を超えました。<a href=\"/a/" + n +
            ".html\">関連記事 " + n +
            "</a>によると、<b>週末</b>も天気は崩れない見込みです。"
            "</p>\n<ul><li>交通情報</li><li>天気予報 😀</li></ul>\n<table><tr><td>東京</td><td>" +
            n + "℃</td></tr></table>\n";
    }
    return page + "</body></html>";
}

// From the last byte received (the connection seen closed) until the text view holds
// the whole page and has painted it, and until its first text is painted; with the
// longest the event loop went unserved meanwhile.
void BM_TextViewPainted(benchmark::State& state) {
    const std::string page = NewsPage(static_cast<std::size_t>(state.range(0)) << 10);
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                              "Content-Length: " +
                              std::to_string(page.size()) + "\r\n\r\n" + page;
    std::vector<double> complete, first, freezes;
    for (auto _ : state) {
        // The pause lets the probe reach the transfer before the reply comes.
        testsupport::LoopbackServer server({testsupport::ReadRequest(), testsupport::Pause(50),
                                            testsupport::Send(reply), testsupport::Close()});
        TForm1 form;
        form.show();
        form.Edit3->setText(
            QString::fromStdString("http://127.0.0.1:" + std::to_string(server.Port()) + "/"));
        Clock::time_point closed{}, shown{}, last = Clock::now();
        double gap = 0;
        bool hooked = false;
        platform::TTimer probe;
        probe.OnTimer = [&] {
            const Clock::time_point now = Clock::now();
            if (closed != Clock::time_point{})
                gap = std::max(gap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            // The moment the connection is seen closed, the last byte in: from the
            // transfer's own event.
            if (!hooked && Torvane::CurrentTransfer != nullptr) {
                hooked = true;
                auto& socket = *Torvane::CurrentTransfer->FSocket;
                socket.OnDisconnect = [&closed, &last,
                                       next = socket.OnDisconnect](platform::TCustomWinSocket& s) {
                    closed = last = Clock::now();
                    next(s);
                };
            }
            if (closed != Clock::time_point{} && shown == Clock::time_point{} &&
                !form.TextView->document()->isEmpty()) {
                form.TextView->viewport()->grab();
                shown = Clock::now();
            }
        };
        probe.SetInterval(1);
        probe.SetEnabled(true);
        form.Button1Click();
        if (!QTest::qWaitFor([&] { return form.DocumentComplete(); }, 60000)) {
            state.SkipWithError("the text view did not fill within a minute");
            break;
        }
        form.TextView->viewport()->grab(); // lay out and paint what is shown
        const Clock::time_point done = Clock::now();
        probe.SetEnabled(false);
        if (shown == Clock::time_point{}) shown = done;
        complete.push_back(std::chrono::duration<double, std::milli>(done - closed).count());
        first.push_back(std::chrono::duration<double, std::milli>(shown - closed).count());
        freezes.push_back(
            std::max(gap, std::chrono::duration<double, std::milli>(done - last).count()));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["painted_ms"] = median(complete);
    state.counters["first_text_ms"] = median(first);
    state.counters["longest_freeze_ms"] = median(freezes);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}
// The two steps of it apart: the model built (what the worker does), and the text view's
// document filled from it, shown or not.
void BM_ModelBuilt(benchmark::State& state) {
    const std::string page = NewsPage(static_cast<std::size_t>(state.range(0)) << 10);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            BuildDocument(page, kanjicode::jcUtf8, true, "http://a/").document.blocks);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ModelBuilt)->Arg(120)->Arg(16 << 10)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ViewFilled(benchmark::State& state) {
    const auto document = std::make_shared<const html::Document>(
        BuildDocument(NewsPage(static_cast<std::size_t>(state.range(0)) << 10), kanjicode::jcUtf8,
                      true, "http://a/")
            .document);
    for (auto _ : state) {
        QTextBrowser view;
        if (state.range(1) != 0) view.show();
        auto* target = state.range(1) == 2 ? new QTextDocument(&view) : view.document();
        TDocumentFiller filler(*target, document);
        while (!filler.FillSome(std::chrono::milliseconds(20)))
            QCoreApplication::processEvents();
        const auto t0 = Clock::now();
        if (state.range(1) == 2) view.setDocument(target);
        view.viewport()->grab();
        state.counters["set_and_grab_ms"] =
            std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
}
BENCHMARK(BM_ViewFilled)
    ->Args({120, 0})
    ->Args({120, 1})
    ->Args({2 << 10, 0})
    ->Args({2 << 10, 1})
    ->Args({2 << 10, 2})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_TextViewPainted)
    ->Arg(120)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextViewPainted)
    ->Arg(16 << 10)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
