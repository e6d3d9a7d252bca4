// A 20 MB Japanese page through the window: the time from Get! to the page in Memo1
// (painted once), and the longest the event loop went without handling anything while
// that happened, which is what a user sees as a freeze.
#include "app/mainfrm.h"
#include "platform/timer.h"
#include "tests/support/loopback_server.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>
#include <chrono>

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
