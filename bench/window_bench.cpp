// Pages through the window: the time from Get! to the page in Memo1 (painted once), and
// the longest the event loop went without handling anything while that happened, which
// is what a user sees as a freeze.
#include "app/mainfrm.h"
#include "platform/timer.h"
#include "tests/support/loopback_server.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/resource.h>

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
