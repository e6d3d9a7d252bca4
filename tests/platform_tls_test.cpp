// The client socket speaking TLS to Python's ssl module on 127.0.0.1, with throw-away
// certificates made for the run: the events of a good exchange, what each failed
// verification is reported as, large transfers, the close, and a handshake that stalls.
// Then the CONNECT tunnel through a scripted proxy: each kind of reply, and a silent one.
#include "platform/clientsocket.h"
#include "platform/exceptions.h"
#include "tests/support/loopback_server.h"
#include "tests/support/recording_error_box.h"
#include "tests/support/tls_server.h"

#include <QAbstractEventDispatcher>
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::TClientSocket;
using platform::TCustomWinSocket;
using testsupport::RunUntil;
using testsupport::TlsServer;

// The events in order, as the plain socket tests record them, with each OnError's TLS
// failure and its text.
struct Recorder {
    // One entry per handler call, in call order; an OnError entry reads "Error:kind:code" with the
    // code as the handler received it, before any clearing.
    std::vector<std::string> events;
    // Everything OnRead drained with ReceiveText, appended in arrival order; the tests compare it
    // with the server's whole reply.
    std::string data;
    // Set only by OnDisconnect; the tests wait on it with RunUntil as the end of an exchange.
    bool disconnected = false;
    // Overwritten by each OnError, so after several errors it holds the last one's value; it stays
    // tfNone while no error comes.
    platform::TTlsFailure failure = platform::tfNone;
    std::string failureText;
    std::string tunnelStatus;
    // The LeftStanding tests set this false, leaving the code nonzero so that the component's own
    // message reaches the recording box.
    bool clearCode = true; // the handler deals with the error: no error of the component's

    // Attach sets all six handlers; a test that needs its own OnConnect or OnRead assigns it
    // afterwards, replacing this one, and must then push the event name itself.
    void Attach(TClientSocket& s) {
        s.OnLookup = [this](TCustomWinSocket&) { events.push_back("Lookup"); };
        s.OnConnecting = [this](TCustomWinSocket&) { events.push_back("Connecting"); };
        s.OnConnect = [this](TCustomWinSocket&) { events.push_back("Connect"); };
        s.OnRead = [this](TCustomWinSocket& socket) {
            data += socket.ReceiveText();
            events.push_back("Read");
        };
        s.OnDisconnect = [this](TCustomWinSocket&) {
            events.push_back("Disconnect");
            disconnected = true;
        };
        s.OnError = [this](TCustomWinSocket& socket, platform::TErrorEvent kind, int& code) {
            events.push_back("Error:" + std::to_string(kind) + ':' + std::to_string(code));
            // Read inside the handler, while the error is current; the tunnel and TLS details are
            // copied so that the test can check them after the socket has closed.
            failure = socket.TlsFailure();
            failureText = socket.TlsFailureText();
            tunnelStatus = socket.TunnelStatus();
            // Clearing the code keeps the error from reaching the component's error box, which the
            // tests check is empty.
            if (clearCode) code = 0;
        };
    }
    // How many OnRead calls come depends on how the bytes are split in transit, so each run of
    // consecutive "Read" entries collapses to one: {Connect, Read, Read, Read, Disconnect} becomes
    // {Connect, Read, Disconnect}.
    std::vector<std::string> Folded() const {
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (out.empty() || e != "Read" || out.back() != "Read") out.push_back(e);
        return out;
    }
};

// The folded events of one complete, successful exchange.
const std::vector<std::string> kExchange{"Lookup", "Connecting", "Connect", "Read", "Disconnect"};

// With headerBytes zero the request is 18 bytes; otherwise one X-Fill header of headerBytes 'q' is
// added, 10 bytes more than headerBytes, so Request(2) is 30 bytes.
std::string Request(std::size_t headerBytes = 0) {
    std::string request = "GET / HTTP/1.0\r\n";
    if (headerBytes > 0) request += "X-Fill: " + std::string(headerBytes, 'q') + "\r\n";
    return request + "\r\n";
}

// Bytes that show a piece out of place: no period divides the length.
std::string Pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>('!' + (i * 7 + i / 9973) % 90);
    return out;
}

// How often the event loop wakes while it runs for ms: a few times for a quiet socket.
int WakesOver(int ms) {
    int wakes = 0;
    // The handle is kept so the counting lambda, which refers to the local wakes, can be
    // disconnected before the function returns.
    const auto counter = QObject::connect(QAbstractEventDispatcher::instance(),
                                          &QAbstractEventDispatcher::awake, [&] { ++wakes; });
    testsupport::RunFor(ms);
    QObject::disconnect(counter);
    return wakes;
}

class Tls : public ::testing::Test {
protected:
    // The certificates are made once for the whole suite and shared by every test;
    // TearDownTestSuite releases them.
    static void SetUpTestSuite() { certs_ = std::make_unique<testsupport::TlsCertificates>(); }
    static void TearDownTestSuite() { certs_.reset(); }
    // An assertion failing in SetUp stops the test before its body, so no case runs without
    // certificates.
    void SetUp() override { ASSERT_TRUE(certs_->Error().empty()) << certs_->Error(); }

    static std::string File(const std::string& name) { return certs_->File(name); }

    // A server for one exchange that answers with reply, shown the certificate name.pem.
    static std::unique_ptr<TlsServer> Replying(const std::string& name, const std::string& reply,
                                               bool ragged = false) {
        // The static counter gives every reply its own file, so the servers started one after
        // another in a loop never share one.
        const std::string replyFile = File("reply-" + std::to_string(++replies_));
        // The unnamed stream is flushed and closed at the end of this statement, before the server
        // that reads the file is started.
        std::ofstream(replyFile, std::ios::binary) << reply;
        std::vector<std::string> args{
            "--mode",  "reply",  "--cert", File(name + ".pem"), "--key", File(name + ".key"),
            "--reply", replyFile};
        // Used by the "closed by TCP alone" case, which must still end in the normal Disconnect.
        if (ragged) args.push_back("--ragged");
        return std::make_unique<TlsServer>(args);
    }
    static std::unique_ptr<TlsServer> Serving(const std::string& mode,
                                              const std::string& name = "good") {
        // A server in the given mode with no reply file; the certificate defaults to "good".
        return std::make_unique<TlsServer>(std::vector<std::string>{
            "--mode", mode, "--cert", File(name + ".pem"), "--key", File(name + ".key")});
    }

    // Secure, trusting the test CA, to 127.0.0.1 (numeric: no lookup asks anyone).
    static void Open(TClientSocket& socket, int port) {
        socket.Host = "127.0.0.1";
        socket.Port = port;
        socket.Secure = true;
        // Filled only when empty, so a CaFile a case has set before Open is kept.
        if (socket.CaFile.empty()) socket.CaFile = File("ca.pem");
        socket.SetActive(true);
    }

    static inline std::unique_ptr<testsupport::TlsCertificates> certs_;
    static inline int replies_ = 0;
};

// Each case must give the same folded events as a plain TCP exchange; only the server name, the
// verification and the way the server closes change.
TEST_F(Tls, ExchangesAsOverPlainTcp) {
    const struct {
        const char* what;
        const char* cert;
        const char* serverName;
        bool verifyPeer;
        bool ragged;
        const char* sni; // what the server saw
    } cases[] = {
        {"by IP address", "good", "", true, false, "sni none"},
        {"by DNS name", "good", "good.torvane.test", true, false, "sni good.torvane.test"},
        {"closed by TCP alone", "good", "", true, true, "sni none"},
        {"unverified, wrong name", "wrongname", "", false, false, "sni none"},
        {"unverified, self-signed", "selfsigned", "", false, false, "sni none"},
    };
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello over TLS";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedRecordingBox box;
        const auto server = Replying(c.cert, reply, c.ragged);
        TClientSocket socket;
        Recorder r;
        r.Attach(socket);
        // Replaces the Recorder's OnConnect so that the request goes out as soon as the connection
        // is up; it pushes "Connect" itself to keep the event list whole.
        socket.OnConnect = [&](TCustomWinSocket& s) {
            r.events.push_back("Connect");
            s.SendText(Request());
        };
        socket.ServerName = c.serverName;
        socket.VerifyPeer = c.verifyPeer;
        Open(socket, server->Port());
        // RunUntil returns false on timeout; ASSERT ends the case rather than checking a
        // half-finished exchange.
        ASSERT_TRUE(RunUntil([&] { return r.disconnected; })) << server->Output();
        EXPECT_EQ(r.Folded(), kExchange) << server->Output();
        EXPECT_EQ(r.data, reply);
        // The client can see the disconnect before the server has written its report, so the test
        // waits for the server's "done" line before reading the others.
        ASSERT_TRUE(RunUntil([&] { return !server->Line("done").empty(); })) << server->Output();
        EXPECT_EQ(server->Line("sni"), c.sni);
        // With Request() at 18 bytes, the server's line must read "request 18".
        EXPECT_EQ(server->Line("request"), "request " + std::to_string(Request().size()));
        // Even in the unverified cases, whose certificates the failure tests reject, no TLS
        // failure is left on the socket.
        EXPECT_EQ(socket.Socket().TlsFailure(), platform::tfNone);
        EXPECT_FALSE(socket.Active());
        EXPECT_TRUE(box.messages.empty());
    }
}

// Each failure closes the socket and comes as one OnError with eeTls, naming what failed.
TEST_F(Tls, FailedVerificationOrHandshakeSaysWhatFailed) {
    const struct {
        const char* what;
        const char* mode; // or the certificate the server shows
        const char* serverName;
        const char* caFile; // instead of the test CA
        platform::TTlsFailure failure;
        int code;
        const char* text;
    } cases[] = {
        {"wrong IP address", "wrongname", "", nullptr, platform::tfNameMismatch,
         X509_V_ERR_IP_ADDRESS_MISMATCH, "IP address mismatch (it is not for 127.0.0.1)"},
        {"wrong DNS name", "good", "other.torvane.test", nullptr, platform::tfNameMismatch,
         X509_V_ERR_HOSTNAME_MISMATCH, "hostname mismatch (it is not for other.torvane.test)"},
        {"expired", "expired", "", nullptr, platform::tfExpired, X509_V_ERR_CERT_HAS_EXPIRED,
         "certificate has expired"},
        {"not yet valid", "future", "", nullptr, platform::tfNotYetValid,
         X509_V_ERR_CERT_NOT_YET_VALID, "certificate is not yet valid"},
        {"unknown CA", "unknownca", "", nullptr, platform::tfUnknownIssuer,
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "unable to get local issuer certificate"},
        // A lone leaf that signs itself: OpenSSL reports DEPTH_ZERO_SELF_SIGNED_CERT.
        {"self-signed", "selfsigned", "", nullptr, platform::tfSelfSigned,
         X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "self-signed certificate"},
        {"server closes mid-handshake", "cut", "", nullptr, platform::tfHandshake,
         SSL_R_UNEXPECTED_EOF_WHILE_READING,
         "the TLS handshake with 127.0.0.1 failed: the server closed the connection"},
        {"CaFile unreadable", "good", "", "/nonexistent/ca.pem", platform::tfOther, ENOENT,
         "cannot load the certificates of '/nonexistent/ca.pem': No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedRecordingBox box;
        const std::string mode = c.mode;
        // "cut" is a server mode; every other entry names the certificate a "hold" server shows.
        const auto server = mode == "cut" ? Serving("cut") : Serving("hold", mode);
        TClientSocket socket;
        Recorder r;
        socket.ServerName = c.serverName;
        // A null caFile keeps the test CA, which Open fills in because CaFile is still empty.
        if (c.caFile) socket.CaFile = c.caFile;
        r.Attach(socket);
        Open(socket, server->Port());
        // Lookup, Connecting, then the error: Connect never comes for a failed handshake.
        ASSERT_TRUE(RunUntil([&] { return r.events.size() == 3; })) << server->Output();
        EXPECT_EQ(r.events[2],
                  "Error:" + std::to_string(platform::eeTls) + ':' + std::to_string(c.code));
        EXPECT_EQ(r.failure, c.failure);
        // The failure text must only contain c.text, so it may carry more around it.
        EXPECT_NE(r.failureText.find(c.text), std::string::npos) << r.failureText;
        EXPECT_FALSE(socket.Active());
        // SetActive(false) on a socket that is already closed must add no event; RunFor then gives
        // any late one 20 ms to show.
        socket.SetActive(false); // closed already: nothing more
        testsupport::RunFor(20);
        EXPECT_EQ(r.events.size(), 3u);
        EXPECT_TRUE(box.messages.empty());
    }
}

TEST_F(Tls, FailureLeftStandingIsTheComponentsError) {
    testsupport::ScopedRecordingBox box;
    const auto server = Serving("hold", "expired");
    TClientSocket socket;
    Recorder r;
    // The code stays nonzero, so the component handles the error itself.
    r.clearCode = false;
    r.Attach(socket);
    Open(socket, server->Port());
    // The test waits on the box, not on the events, because the message comes from the component
    // after the handler returns.
    ASSERT_TRUE(RunUntil([&] { return !box.messages.empty(); }));
    EXPECT_EQ(box.messages[0],
              "TLS error: the certificate of 127.0.0.1 failed verification: certificate has "
              "expired (" +
                  std::to_string(X509_V_ERR_CERT_HAS_EXPIRED) + ")");
    EXPECT_EQ(socket.Socket().TlsFailure(), platform::tfExpired) << "kept after the event";
}

// Megabytes each way: writes that wait for the socket, and records larger than the
// socket's own buffer, read the ways the layers above read them.
TEST_F(Tls, LargeTransfersArriveWhole) {
    // A 3 MiB reply and a request whose header alone is 2 MiB, 2097180 bytes in all.
    const std::string reply = Pattern(3 << 20);
    const std::string request = Request(2 << 20);
    enum Reader { AllText, LengthThenBuf, SmallPieces };
    for (const Reader reader : {AllText, LengthThenBuf, SmallPieces}) {
        SCOPED_TRACE(reader);
        testsupport::ScopedRecordingBox box;
        const auto server = Replying("good", reply);
        TClientSocket socket;
        Recorder r;
        r.Attach(socket);
        socket.OnConnect = [&](TCustomWinSocket& s) {
            // A single SendText call must report every byte of the 2 MiB request as sent.
            EXPECT_EQ(s.SendText(request), static_cast<int>(request.size()));
            r.events.push_back("Connect");
        };
        std::size_t mostWaiting = 0;
        socket.OnRead = [&](TCustomWinSocket& s) {
            // ReceiveLength is read before anything is taken; mostWaiting keeps the largest value
            // seen in any OnRead.
            const auto waiting = static_cast<std::size_t>(s.ReceiveLength());
            mostWaiting = std::max(mostWaiting, waiting);
            if (reader == AllText) {
                r.data += s.ReceiveText();
            } else {
                // A piece short of what waits: the rest must bring another OnRead.
                const std::size_t count =
                    reader == SmallPieces ? std::min<std::size_t>(1000, waiting) : waiting;
                std::string piece(count, '\0');
                // The piece is cut to the count ReceiveBuf returned before it is appended.
                piece.resize(s.ReceiveBuf(piece.data(), piece.size()));
                r.data += piece;
            }
            r.events.push_back("Read");
        };
        Open(socket, server->Port());
        // Thirty seconds instead of the default, for megabytes each way.
        ASSERT_TRUE(RunUntil([&] { return r.disconnected; }, 30000)) << server->Output();
        EXPECT_EQ(r.Folded(), kExchange);
        EXPECT_EQ(r.data.size(), reply.size());
        // EXPECT_TRUE on the comparison keeps a failure from printing both 3 MiB strings.
        EXPECT_TRUE(r.data == reply);
        EXPECT_GT(mostWaiting, 4096u) << "decrypted bytes inside OpenSSL count too";
        ASSERT_TRUE(RunUntil([&] { return !server->Line("done").empty(); }));
        EXPECT_EQ(server->Line("request"), "request " + std::to_string(request.size()));
        EXPECT_TRUE(box.messages.empty());
    }
}

TEST_F(Tls, CloseWhileConnectedSendsCloseNotifyAndDisconnectsInsideTheCall) {
    const auto server = Serving("hold");
    TClientSocket socket;
    Recorder r;
    r.Attach(socket);
    Open(socket, server->Port());
    // Connect as the last event means the handshake has finished and nothing has been read.
    ASSERT_TRUE(RunUntil([&] { return !r.events.empty() && r.events.back() == "Connect"; }))
        << server->Output();
    // No loop runs between this call and the check below, so Disconnect must be recorded inside
    // SetActive(false).
    socket.SetActive(false);
    EXPECT_EQ(r.events,
              (std::vector<std::string>{"Lookup", "Connecting", "Connect", "Disconnect"}));
    // The server writes "clean-close" once the client's close has reached it.
    EXPECT_TRUE(RunUntil([&] { return !server->Line("clean-close").empty(); })) << server->Output();
}

// No event, no busy loop: the caller's timer ends it, by destroying the socket.
TEST_F(Tls, StalledHandshakeStaysQuietUntilDestroyed) {
    // In "stall" mode the server takes the client's hello and never answers it.
    const auto server = Serving("stall");
    auto socket = std::make_unique<TClientSocket>();
    Recorder r;
    r.Attach(*socket);
    Open(*socket, server->Port());
    // Once the server has the hello, the handshake is under way and waiting on the server.
    ASSERT_TRUE(RunUntil([&] { return !server->Line("hello").empty(); })) << server->Output();
    // Fewer than 20 wakes in 200 ms: a socket polling for the answer would wake far more often.
    EXPECT_LT(WakesOver(200), 20) << "the loop kept waking";
    EXPECT_EQ(r.events, (std::vector<std::string>{"Lookup", "Connecting"}));
    EXPECT_TRUE(socket->Active());
    socket->SetActive(false); // before OnConnect: does nothing
    EXPECT_EQ(r.events.size(), 2u);
    // Destroying the socket is the only way out; the server reports "client-gone" when the
    // connection drops.
    socket.reset();
    ASSERT_TRUE(RunUntil([&] { return !server->Line("client-gone").empty(); })) << server->Output();
    // Destruction must raise no event; the 20 ms give a late one time to appear.
    testsupport::RunFor(20);
    EXPECT_EQ(r.events, (std::vector<std::string>{"Lookup", "Connecting"}));
}

// The authority goes into both the request line and the Host header: "origin.test:443" gives
// "CONNECT origin.test:443 HTTP/1.0\r\nHost: origin.test:443\r\n\r\n".
std::string ConnectRequest(const std::string& authority) {
    return "CONNECT " + authority + " HTTP/1.0\r\nHost: " + authority + "\r\n\r\n";
}

// The proxy's reply decides: a 2xx hands the connection on as it stands, the bytes after
// its blank line being the origin's; anything else fails with eeTunnel, closed.
TEST(Tunnel, ProxyRepliesToConnect) {
    using namespace testsupport;
    // The status line plus a header of kMaxTunnelReply bytes, with no blank line, is longer than
    // the limit before the reply could end; the case expects EMSGSIZE.
    const std::string tooLong =
        "HTTP/1.0 200 OK\r\nX: " + std::string(platform::kMaxTunnelReply, 'x');
    // What an origin that speaks no TLS might answer: left in the socket for the handshake.
    const std::string kNoTls = "HTTP/1.0 400 Bad Request\r\n\r\n";
    // A failure before any connection: Lookup, Connecting and one error, with no Connect and no
    // Disconnect.
    const auto failed = [](platform::TErrorEvent kind, int code) {
        return std::vector<std::string>{
            "Lookup", "Connecting", "Error:" + std::to_string(kind) + ':' + std::to_string(code)};
    };
    const auto tunnelFailed = [&](int code) { return failed(platform::eeTunnel, code); };
    // The handshake meets a plain HTTP reply where a TLS record should be, and OpenSSL reports a
    // wrong version number.
    const int noTls = SSL_R_WRONG_VERSION_NUMBER;
    const std::string origin = "origin.test:443";
    // A case that leaves status, data or failureText out expects them empty; the empty failureText
    // is found at position 0 of any text. In the controls case each control and non-ASCII byte
    // stands as '?' in the expected status.
    const struct {
        const char* what;
        std::vector<ServerStep> script; // the proxy
        std::string tunnel;
        bool secure;
        std::vector<std::string> events;
        std::string status = "";
        std::string data = "";
        std::string failureText = ""; // a part of it, for a TLS handshake after the tunnel
    } cases[] = {
        {"established, the origin's bytes right after",
         {ReadRequest(), Send("HTTP/1.0 200 Connection established\r\n\r\norigin says hi"),
          Close()},
         origin,
         false,
         kExchange,
         "HTTP/1.0 200 Connection established",
         "origin says hi"},
        {"established in pieces, LF line ends, header lines",
         {ReadRequest(), Send("HTTP/1.1 200 OK\nProxy-agent: p"), Pause(30), Send("\n"), Pause(30),
          Send("\nafter"), Close()},
         "[::1]:8443",
         false,
         kExchange,
         "HTTP/1.1 200 OK",
         "after"},
        {"refused",
         {ReadRequest(), Send("HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n"), Hold()},
         origin,
         true,
         tunnelFailed(403),
         "HTTP/1.0 403 Forbidden"},
        {"controls in the status line",
         {ReadRequest(), Send("HTTP/1.1 407 Who\x1B[31m\xFF\r\n\r\n"), Close()},
         origin,
         true,
         tunnelFailed(407),
         "HTTP/1.1 407 Who?[31m?"},
        {"garbage",
         {ReadRequest(), Send("SSH-2.0-OpenSSH\r\n\r\n"), Hold()},
         origin,
         true,
         tunnelFailed(EPROTO)},
        {"closed at once", {ReadRequest(), Close()}, origin, true, tunnelFailed(ECONNRESET)},
        {"closed inside the reply",
         {ReadRequest(), Send("HTTP/1.0 200 OK\r\n"), Close()},
         origin,
         true,
         tunnelFailed(ECONNRESET)},
        {"reply too long",
         {ReadRequest(), Send(tooLong), Hold()},
         origin,
         true,
         tunnelFailed(EMSGSIZE)},
        // The handshake that follows names the tunnel's host, not the proxy.
        {"established, then no TLS",
         {ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n" + kNoTls), Hold()},
         origin,
         true,
         failed(platform::eeTls, noTls),
         "HTTP/1.0 200 OK",
         "",
         "the TLS handshake with origin.test failed"},
        {"established to an IPv6 literal, then no TLS",
         {ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n" + kNoTls), Hold()},
         "[::1]:443",
         true,
         failed(platform::eeTls, noTls),
         "HTTP/1.0 200 OK",
         "",
         "the TLS handshake with ::1 failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedRecordingBox box;
        // The loopback proxy runs the case's script steps in order.
        LoopbackServer proxy(c.script);
        TClientSocket socket;
        Recorder r;
        r.Attach(socket);
        socket.Host = "127.0.0.1";
        socket.Port = proxy.Port();
        socket.Tunnel = c.tunnel;
        // Plain cases hand the origin's bytes to OnRead; secure cases must fail before Connect, at
        // the proxy or in the handshake that follows.
        socket.Secure = c.secure;
        socket.SetActive(true);
        // Both are needed: enough events, and the socket closed, so nothing is checked mid-close.
        ASSERT_TRUE(
            RunUntil([&] { return r.events.size() >= c.events.size() && !socket.Active(); }));
        EXPECT_EQ(r.Folded(), c.events);
        EXPECT_EQ(r.data, c.data);
        // The status line without its line end, kept on the socket after the close.
        EXPECT_EQ(socket.Socket().TunnelStatus(), c.status);
        EXPECT_NE(r.failureText.find(c.failureText), std::string::npos) << r.failureText;
        // In every case, IPv6 literal included, the proxy must receive exactly the CONNECT request
        // for that authority.
        EXPECT_EQ(proxy.Received(), ConnectRequest(c.tunnel));
        EXPECT_TRUE(box.messages.empty());
    }
}

TEST(Tunnel, RefusalLeftStandingIsTheComponentsError) {
    testsupport::ScopedRecordingBox box;
    testsupport::LoopbackServer proxy({testsupport::ReadRequest(),
                                       testsupport::Send("HTTP/1.0 403 Filtered\r\n\r\n"),
                                       testsupport::Hold()});
    TClientSocket socket;
    Recorder r;
    r.clearCode = false;
    r.Attach(socket);
    socket.Host = "127.0.0.1";
    socket.Port = proxy.Port();
    socket.Tunnel = "origin.test:443";
    socket.SetActive(true);
    ASSERT_TRUE(RunUntil([&] { return !box.messages.empty(); }));
    // The component's message names the authority and the status line, with the status code in
    // parentheses.
    EXPECT_EQ(box.messages[0], "Socket error: the proxy's tunnel to origin.test:443 failed: "
                               "HTTP/1.0 403 Filtered (403)");
}

// A line end in the authority would add lines of its own to the request: refused before
// any lookup, as an empty host is.
TEST(Tunnel, AuthorityWithALineEndIsRefused) {
    TClientSocket socket;
    Recorder r;
    r.Attach(socket);
    socket.Host = "127.0.0.1";
    socket.Port = 9;
    socket.Tunnel = "origin.test:443\r\nX-Injected: 1";
    // The refusal is thrown from SetActive itself, so no event loop runs first.
    EXPECT_THROW(socket.SetActive(true), platform::ESocketError);
    // Lookup has fired before the refusal; Disconnect follows it, and Connecting never comes.
    EXPECT_EQ(r.events, (std::vector<std::string>{"Lookup", "Disconnect"}));
    EXPECT_FALSE(socket.Active());
}

// As a stalled handshake: no event and no busy loop until the caller gives up.
TEST(Tunnel, SilentProxyStaysQuietUntilDestroyed) {
    testsupport::LoopbackServer proxy({testsupport::ReadRequest(), testsupport::Hold()});
    auto socket = std::make_unique<TClientSocket>();
    Recorder r;
    r.Attach(*socket);
    socket->Host = "127.0.0.1";
    socket->Port = proxy.Port();
    socket->Tunnel = "origin.test:443";
    socket->Secure = true;
    socket->SetActive(true);
    // Once bytes reach the proxy, the CONNECT has been sent and the socket waits for a reply that
    // never comes.
    ASSERT_TRUE(RunUntil([&] { return proxy.ReceivedSize() > 0; }));
    EXPECT_LT(WakesOver(200), 20) << "the loop kept waking";
    EXPECT_EQ(r.events, (std::vector<std::string>{"Lookup", "Connecting"}));
    EXPECT_TRUE(socket->Active());
    socket.reset();
    // Destroying the socket while it waits on the proxy raises no event.
    EXPECT_EQ(r.events.size(), 2u);
}

} // namespace
