// The client socket on real loopback connections: the events, their order, which of
// them come from inside a call, the errors, and destroying the socket at awkward times.
#include "platform/clientsocket.h"
#include "platform/exceptions.h"
#include "platform/resolver.h"
#include "tests/support/fake_resolver.h"
#include "tests/support/loopback_server.h"
#include "tests/support/recording_error_box.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using platform::TClientSocket;
using platform::TCustomWinSocket;
using testsupport::RunUntil;

// What Recorder writes for an OnError: "Error:", the kind and the errno value.
std::string ErrorEvent(platform::TErrorEvent kind, int code) {
    return std::string("Error:") + std::to_string(kind) + ':' + std::to_string(code);
}

// Records the socket's events in order, as "Lookup", "Read" and ErrorEvent's text.
struct Recorder {
    std::vector<std::string> events;
    std::string data;
    bool disconnected = false;

    void Attach(TClientSocket& s) {
        s.OnLookup = [this](TCustomWinSocket&) { events.push_back("Lookup"); };
        s.OnConnecting = [this](TCustomWinSocket&) { events.push_back("Connecting"); };
        s.OnConnect = [this](TCustomWinSocket&) { events.push_back("Connect"); };
        s.OnRead = [this](TCustomWinSocket& socket) {
            const std::string got = socket.ReceiveText();
            data += got;
            events.push_back("Read");
        };
        s.OnDisconnect = [this](TCustomWinSocket&) {
            events.push_back("Disconnect");
            disconnected = true;
        };
        s.OnError = [this](TCustomWinSocket&, platform::TErrorEvent kind, int& code) {
            events.push_back(ErrorEvent(kind, code));
        };
    }
    // The events with runs of Read folded into one: how many reads a reply takes
    // depends on the kernel.
    std::vector<std::string> Folded() const {
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (out.empty() || e != "Read" || out.back() != "Read") out.push_back(e);
        return out;
    }
};

// Sets the socket's handlers to r's, then opens it to host:port.
void Open(TClientSocket& socket, Recorder& r, const std::string& host, int port = 80) {
    r.Attach(socket);
    socket.Host = host;
    socket.Port = port;
    socket.SetActive(true);
}

using testsupport::FakeResolver;

// Through the system resolver, so that its lookup is covered too: localhost, and only
// where the hosts file answers it.
TEST(ClientSocket, NormalExchange) {
    if (!testsupport::HostsFileNamesLocalhost())
        GTEST_SKIP() << "/etc/hosts does not map localhost to 127.0.0.1 or ::1, so a lookup "
                        "of localhost would go to the network's resolver";
    testsupport::ScopedRecordingBox box;
    testsupport::LoopbackServer server({testsupport::ReadRequest(), testsupport::Send("hello, "),
                                        testsupport::Pause(20), testsupport::Send("world"),
                                        testsupport::Close()});
    TClientSocket socket;
    Recorder r;
    r.Attach(socket);
    socket.OnConnect = [&](TCustomWinSocket& s) {
        r.events.push_back("Connect");
        s.SendText("GET / HTTP/1.0\r\n\r\n");
    };
    socket.Host = "localhost";
    socket.Port = server.Port();
    socket.SetActive(true);
    EXPECT_EQ(r.events, std::vector<std::string>{"Lookup"}) << "OnLookup comes from inside";
    ASSERT_TRUE(RunUntil([&] { return r.disconnected; }));
    EXPECT_EQ(r.Folded(),
              (std::vector<std::string>{"Lookup", "Connecting", "Connect", "Read", "Disconnect"}));
    EXPECT_EQ(r.data, "hello, world");
    EXPECT_EQ(server.Received(), "GET / HTTP/1.0\r\n\r\n");
    EXPECT_FALSE(socket.Active());
    EXPECT_TRUE(box.messages.empty());
}

TEST(ClientSocket, CloseWhileConnectedDeliversDisconnectInsideTheCall) {
    testsupport::LoopbackServer server({testsupport::Hold()});
    TClientSocket socket;
    Recorder r;
    Open(socket, r, "127.0.0.1", server.Port());
    ASSERT_TRUE(RunUntil([&] { return !r.events.empty() && r.events.back() == "Connect"; }));
    socket.SetActive(false);
    EXPECT_EQ(r.events.back(), "Disconnect");
    socket.SetActive(false); // closed already: nothing more
    EXPECT_EQ(r.events.size(), 4u);
}

TEST(ClientSocket, CloseBeforeConnectDoesNothing) {
    FakeResolver resolver;
    resolver.stalls = {"stalls.invalid"};
    TClientSocket socket;
    Recorder r;
    Open(socket, r, "stalls.invalid");
    socket.SetActive(false);
    EXPECT_EQ(r.events, std::vector<std::string>{"Lookup"});
    EXPECT_TRUE(socket.Active());
}

TEST(ClientSocket, RefusedConnectIsAConnectError) {
    for (const bool handled : {false, true}) {
        testsupport::ScopedRecordingBox box;
        TClientSocket socket;
        Recorder r;
        r.Attach(socket);
        socket.OnError = [&](TCustomWinSocket&, platform::TErrorEvent kind, int& code) {
            r.events.push_back(ErrorEvent(kind, code));
            if (handled) code = 0; // the handler dealt with it: no error of the component's
        };
        socket.Host = "127.0.0.1";
        socket.Port = testsupport::RefusedPort();
        socket.SetActive(true);
        ASSERT_TRUE(RunUntil([&] { return r.events.size() == 3; }));
        EXPECT_EQ(r.events,
                  (std::vector<std::string>{"Lookup", "Connecting",
                                            ErrorEvent(platform::eeConnect, ECONNREFUSED)}));
        EXPECT_EQ(box.messages.size(), handled ? 0u : 1u);
        socket.SetActive(false); // never connected: no OnDisconnect
        EXPECT_EQ(r.events.size(), 3u);
    }
}

TEST(ClientSocket, EveryAddressIsTriedInTurn) {
    FakeResolver resolver;
    testsupport::LoopbackServer server({testsupport::Send("ok"), testsupport::Close()});
    resolver.addresses = {"127.0.0.2", "127.0.0.1"}; // nothing listens on the first
    TClientSocket socket;
    Recorder r;
    Open(socket, r, "two.invalid", server.Port());
    ASSERT_TRUE(RunUntil([&] { return r.disconnected; }));
    EXPECT_EQ(r.Folded(),
              (std::vector<std::string>{"Lookup", "Connecting", "Connect", "Read", "Disconnect"}));
    EXPECT_EQ(r.data, "ok");
}

// Cut to 16 bits, these would connect to another port.
TEST(ClientSocket, PortOutsideTheRangeFailsTheOpenBeforeAnyLookup) {
    for (const int port : {0, -1, 65536, 83616}) {
        FakeResolver resolver;
        TClientSocket socket;
        Recorder r;
        r.Attach(socket);
        socket.Host = "host.invalid";
        socket.Port = port;
        try {
            socket.SetActive(true);
            ADD_FAILURE() << port << " was accepted";
        } catch (const platform::ESocketError& e) {
            EXPECT_NE(std::string(e.what()).find(std::to_string(port)), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(r.events, (std::vector<std::string>{"Lookup", "Disconnect"})) << port;
        EXPECT_TRUE(resolver.asked.empty()) << port;
        EXPECT_FALSE(socket.Active());
    }
}

TEST(ClientSocket, FailedLookupClosesThenRaises) {
    testsupport::ScopedRecordingBox box;
    FakeResolver resolver;
    resolver.addresses.clear();
    resolver.error = "Host not found";
    TClientSocket socket;
    Recorder r;
    Open(socket, r, "nowhere.invalid");
    ASSERT_TRUE(RunUntil([&] { return !box.messages.empty(); }));
    EXPECT_EQ(r.events, (std::vector<std::string>{"Lookup", "Disconnect"})) << "no OnError";
    EXPECT_NE(box.messages[0].find("nowhere.invalid"), std::string::npos) << box.messages[0];
    EXPECT_FALSE(socket.Active());
}

TEST(ClientSocket, EmptyHostRaisesFromInsideTheCall) {
    FakeResolver resolver;
    TClientSocket socket;
    Recorder r;
    r.Attach(socket);
    EXPECT_THROW(socket.SetActive(true), platform::ESocketError);
    EXPECT_EQ(r.events, (std::vector<std::string>{"Lookup", "Disconnect"}));
    EXPECT_TRUE(resolver.asked.empty());
}

TEST(ClientSocket, ResetAfterDataIsAReceiveError) {
    testsupport::ScopedRecordingBox box;
    testsupport::LoopbackServer server(
        {testsupport::Send("abc"), testsupport::Pause(100), testsupport::Reset()});
    TClientSocket socket;
    Recorder r;
    Open(socket, r, "127.0.0.1", server.Port());
    const std::string reset = ErrorEvent(platform::eeReceive, ECONNRESET);
    ASSERT_TRUE(RunUntil([&] { return !r.events.empty() && r.events.back() == reset; }));
    EXPECT_EQ(r.data, "abc");
    EXPECT_EQ(r.Folded(),
              (std::vector<std::string>{"Lookup", "Connecting", "Connect", "Read", reset}));
    EXPECT_EQ(box.messages.size(), 1u);
    socket.SetActive(false); // still open until closed: now the close
    EXPECT_EQ(r.events.back(), "Disconnect");
}

TEST(ClientSocket, SendsAllOfALargeText) {
    testsupport::LoopbackServer server({testsupport::ReadAll()});
    const std::string big(8 << 20, 'x');
    TClientSocket socket;
    Recorder r;
    r.Attach(socket);
    socket.OnConnect = [&](TCustomWinSocket& s) {
        EXPECT_EQ(s.SendText(big), static_cast<int>(big.size()));
        r.events.push_back("Connect");
    };
    socket.Host = "127.0.0.1";
    socket.Port = server.Port();
    socket.SetActive(true);
    ASSERT_TRUE(RunUntil([&] { return server.ReceivedSize() == big.size(); }, 10000));
    socket.SetActive(false);
    ASSERT_TRUE(RunUntil([&] { return server.Finished(); }));
    EXPECT_EQ(server.Received(), big);
}

// Data the handler leaves waiting brings no second event until it reads, so a loop
// never spins on it.
TEST(ClientSocket, UnreadDataIsReportedOnce) {
    testsupport::LoopbackServer server({testsupport::Send("unread"), testsupport::Hold()});
    TClientSocket socket;
    Recorder r;
    int reads = 0;
    Open(socket, r, "127.0.0.1", server.Port());
    socket.OnRead = [&](TCustomWinSocket&) { ++reads; };
    ASSERT_TRUE(RunUntil([&] { return reads == 1; }));
    testsupport::RunFor(100); // a second event would have come by now
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(socket.Socket().ReceiveText(), "unread");
}

// Destroyed while its lookup or its connect is pending: no event follows.
TEST(ClientSocket, DestroyedMidLookupOrMidConnect) {
    {
        FakeResolver resolver;
        resolver.stalls = {"stalls.invalid"};
        auto socket = std::make_unique<TClientSocket>();
        Recorder r;
        r.Attach(*socket);
        socket->Host = "stalls.invalid";
        socket->Port = 80;
        socket->SetActive(true);
        socket.reset();
        EXPECT_EQ(resolver.cancels, 1);
        EXPECT_EQ(r.events, std::vector<std::string>{"Lookup"});
    }
    {
        testsupport::StalledListener stalled;
        auto socket = std::make_unique<TClientSocket>();
        Recorder r;
        r.Attach(*socket);
        socket->Host = "127.0.0.1";
        socket->Port = stalled.Port();
        socket->SetActive(true);
        ASSERT_TRUE(RunUntil([&] { return r.events.size() == 2; }));
        socket.reset();
        testsupport::RunFor(100); // a connect answer would have come by now
        EXPECT_EQ(r.events, (std::vector<std::string>{"Lookup", "Connecting"}));
    }
}

// A handler's exception opens the box, which runs the loop: more data is delivered
// inside it, and the socket may be destroyed from inside it.
TEST(ClientSocket, ReentrantEventsWhileTheBoxIsOpen) {
    testsupport::ScopedRecordingBox box;
    testsupport::LoopbackServer server({testsupport::Send("first"), testsupport::Pause(50),
                                        testsupport::Send("second"), testsupport::Hold()});
    auto socket = std::make_unique<TClientSocket>();
    Recorder r;
    r.Attach(*socket);
    int reads = 0;
    socket->OnRead = [&](TCustomWinSocket& s) {
        r.data += s.ReceiveText();
        if (++reads == 1) throw platform::Exception("first read failed");
    };
    // While the box is open, the second chunk arrives; then the socket is destroyed,
    // still inside the box, inside the dispatch of the first read.
    box.KeepOpenUntil([&] {
        if (r.data == "firstsecond") socket.reset();
        return socket == nullptr;
    });
    socket->Host = "127.0.0.1";
    socket->Port = server.Port();
    socket->SetActive(true);
    ASSERT_TRUE(RunUntil([&] { return !box.messages.empty() && box.openNow == 0; }));
    EXPECT_EQ(r.data, "firstsecond");
    EXPECT_EQ(box.messages, std::vector<std::string>{"first read failed"});
    EXPECT_EQ(socket, nullptr);
    testsupport::RunFor(50); // nothing of the destroyed socket runs any more
}

TEST(HostsFile, NamesLocalhostOnlyOnALoopbackLine) {
    const struct {
        const char* text;
        bool names;
    } cases[] = {
        {"127.0.0.1 localhost\n", true},
        {"127.0.0.1\tlocalhost.localdomain localhost\n::1 ip6-localhost\n", true},
        {"# comment\n::1 localhost ip6-localhost", true},
        {"", false},
        {"#127.0.0.1 localhost\n", false},
        {"127.0.0.1 vm # localhost\n", false},
        {"127.0.1.1 localhost\n", false},
        {"127.0.0.1 localhost6 localhost.localdomain\n", false},
        {"localhost 127.0.0.1\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testsupport::HostsTextNamesLocalhost(c.text), c.names) << c.text;
}

} // namespace

namespace {

// A blocking lookup that stays blocked until released (or its own deadline), and says
// how many of its calls have returned: a name server that never answers.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;
    int returned = 0;
};

platform::ThreadedResolver::Blocking Blocked(const std::shared_ptr<Gate>& gate) {
    return [gate](const std::string& host, std::string& error) -> std::vector<std::string> {
        std::unique_lock lock(gate->mutex);
        ++gate->entered;
        gate->changed.notify_all();
        gate->changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate->open; });
        ++gate->returned;
        gate->changed.notify_all();
        if (host == "fails.invalid") {
            error = "Host not found";
            return {};
        }
        return {"127.0.0.1"};
    };
}

// Waits, bounded, until pred holds for the gate.
bool WaitFor(Gate& gate, const std::function<bool()>& pred) {
    std::unique_lock lock(gate.mutex);
    return gate.changed.wait_for(lock, std::chrono::seconds(10), pred);
}

} // namespace

// Answers come back on the event loop; a stalled lookup holds up neither Cancel nor the
// resolver's end, and its thread ends alone once the lookup returns.
TEST(ThreadedResolver, StalledLookupsHoldUpNothing) {
    const auto gate = std::make_shared<Gate>();
    {
        platform::ThreadedResolver resolver(Blocked(gate));
        std::vector<std::string> got;
        std::string error = "unset";
        bool done = false;
        resolver.Lookup("answers.invalid", [&](std::vector<std::string> a, std::string e) {
            got = std::move(a);
            error = std::move(e);
            done = true;
        });
        {
            const std::lock_guard lock(gate->mutex);
            gate->open = true;
            gate->changed.notify_all();
        }
        ASSERT_TRUE(RunUntil([&] { return done; }));
        EXPECT_EQ(got, std::vector<std::string>{"127.0.0.1"});
        EXPECT_EQ(error, "");
        done = false;
        resolver.Lookup("fails.invalid", [&](std::vector<std::string> a, std::string e) {
            got = std::move(a);
            error = std::move(e);
            done = true;
        });
        ASSERT_TRUE(RunUntil([&] { return done; }));
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(error, "Host not found");
    }
    const auto stalled = std::make_shared<Gate>();
    bool called = false;
    {
        platform::ThreadedResolver resolver(Blocked(stalled));
        const int cancelled = resolver.Lookup("stalls.invalid", [&](auto, auto) { called = true; });
        resolver.Lookup("stalls.invalid", [&](auto, auto) { called = true; });
        ASSERT_TRUE(WaitFor(*stalled, [&] { return stalled->entered == 2; }));
        resolver.Cancel(cancelled);
        // The resolver goes with one lookup still blocked in its thread.
    }
    EXPECT_EQ(stalled->returned, 0) << "the resolver did not wait for its lookups";
    {
        const std::lock_guard lock(stalled->mutex);
        stalled->open = true;
        stalled->changed.notify_all();
    }
    ASSERT_TRUE(WaitFor(*stalled, [&] { return stalled->returned == 2; }));
    // Whatever the threads post now finds no resolver to deliver to.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    // Each thread drops its share of the gate as it ends: the last share is the test's.
    EXPECT_TRUE(RunUntil([&] { return stalled.use_count() == 1; }));
}
