// What waiting costs while nothing happens: a wait of 2 s ended by a timer, alone and
// with a client socket connected to a silent loopback server, as a fetch waits on a
// server that says nothing. process_cpu_ms is the process's user + system time
// (getrusage) over the wait and should stay near 0; wakeups is how often
// WaitForMessages returned (1 if it slept straight through).
#include "platform/application.h"
#include "platform/clientsocket.h"
#include "platform/timer.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

double ProcessCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A listener on a free loopback port; the kernel completes connects to it, and nothing
// is ever sent.
struct SilentServer {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    SilentServer() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd, 4);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd); }
};

void BM_IdleWait(benchmark::State& state) {
    const bool withSocket = state.range(0) != 0;
    SilentServer server;
    platform::TClientSocket socket;
    bool connected = false;
    socket.OnConnect = [&](platform::TCustomWinSocket&) { connected = true; };
    if (withSocket) {
        socket.Host = "127.0.0.1";
        socket.Port = server.port;
        socket.SetActive(true);
        while (!connected)
            platform::Application().WaitForMessages();
    }
    platform::TTimer timer;
    bool fired = false;
    timer.OnTimer = [&] {
        fired = true;
        timer.SetEnabled(false);
    };
    timer.SetInterval(2000);
    double cpuMs = 0;
    double wakeups = 0;
    for (auto _ : state) {
        fired = false;
        const double before = ProcessCpuMs();
        timer.SetEnabled(true);
        while (!fired) {
            platform::Application().WaitForMessages();
            ++wakeups;
        }
        cpuMs += ProcessCpuMs() - before;
    }
    state.counters["process_cpu_ms"] =
        benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
    state.counters["wakeups"] = benchmark::Counter(wakeups, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_IdleWait)
    ->ArgName("silent_socket")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

// The timer needs Qt's application object, so this main makes it before the runs.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
