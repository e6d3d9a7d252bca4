#include "platform/clientsocket.h"

#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/resolver.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string SocketErrorText(int code, const char* operation) {
    return "Socket error: " + std::string(std::strerror(code)) + " (" + std::to_string(code) +
           "), on " + operation;
}

// A numeric address and a port as a socket address; false for text that is neither
// IPv4 nor IPv6.
bool ToAddress(const std::string& text, int port, sockaddr_storage& address, socklen_t& length) {
    address = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    const auto networkPort = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = networkPort;
        length = sizeof(sockaddr_in);
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = networkPort;
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

bool IsIpLiteral(const std::string& name) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

struct SslCtxFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct BioMethodFree {
    void operator()(BIO_METHOD* method) const { BIO_meth_free(method); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// OpenSSL's I/O on the socket's descriptor (its data: a pointer to the descriptor). Ours
// rather than OpenSSL's socket BIO, which writes with write(2): a write to a peer that has
// gone must fail with EPIPE, not end the program with SIGPIPE, as send does here.
int BioDescriptor(BIO* bio) {
    return *static_cast<const int*>(BIO_get_data(bio));
}

int BioWrite(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    ssize_t n = 0;
    do {
        n = ::send(BioDescriptor(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    ssize_t n = 0;
    do {
        n = ::recv(BioDescriptor(bio), data, static_cast<std::size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN) BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long BioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0; // nothing is held back to flush
}

const BIO_METHOD* SocketBioMethod() {
    static const std::unique_ptr<BIO_METHOD, BioMethodFree> method = [] {
        std::unique_ptr<BIO_METHOD, BioMethodFree> made(
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "torvane socket"));
        if (made) {
            BIO_meth_set_write(made.get(), BioWrite);
            BIO_meth_set_read(made.get(), BioRead);
            BIO_meth_set_ctrl(made.get(), BioControl);
        }
        return made;
    }();
    return method.get();
}

TTlsFailure VerifyFailure(long result) {
    switch (result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return tfNameMismatch;
    case X509_V_ERR_CERT_HAS_EXPIRED: return tfExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID: return tfNotYetValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return tfSelfSigned;
    // A root in the chain that signs itself but is trusted by nobody is an unknown
    // issuer to the user, as is a chain that stops short of any root.
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED: return tfUnknownIssuer;
    default: return tfOther;
    }
}

// OpenSSL's text for its first queued error, or fallback when there is none.
std::string ReasonText(unsigned long error, const char* fallback) {
    if (error == 0) return fallback;
    if (ERR_SYSTEM_ERROR(error)) return std::strerror(ERR_GET_REASON(error));
    if (const char* reason = ERR_reason_error_string(error)) return reason;
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return text;
}

// Where a reply header ends: past the first blank line that starts at or after from, a
// line end being LF or CR LF; npos while it has not come.
std::size_t HeaderEnd(std::string_view bytes, std::size_t from) {
    for (std::size_t at = bytes.find('\n', from); at != std::string_view::npos;
         at = bytes.find('\n', at + 1)) {
        if (bytes.substr(at + 1, 1) == "\n") return at + 2;
        if (bytes.substr(at + 1, 2) == "\r\n") return at + 3;
    }
    return std::string_view::npos;
}

// The proxy's words go into messages and a window: nothing there may control a terminal.
std::string Printable(std::string_view text) {
    std::string out(text.substr(0, kMaxTunnelStatus));
    for (char& c : out)
        if (c < 0x20 || c > 0x7E) c = '?';
    return out;
}

// The host of an authority "host:port" or "[v6]:port", without the brackets.
std::string AuthorityHost(std::string_view authority) {
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close != std::string_view::npos) return std::string(authority.substr(1, close - 1));
    }
    return std::string(authority.substr(0, authority.rfind(':')));
}

} // namespace

struct TClientSocket::Impl {
    enum class Phase { Closed, LookingUp, Connecting, Tunnelling, Handshaking, Connected };

    // A TLS connection, from the TCP connect on to the close.
    struct Tls {
        SslPtr ssl;
        // Decrypted bytes from in[from] to in[to]. Smaller than a record: the rest of one
        // stays in OpenSSL, counted by SSL_pending, and goes straight to the reader.
        std::array<char, 4096> in;
        std::size_t from = 0, to = 0;
        bool awaitingReader = false; // OnRead delivered; nothing more until ReceiveBuf
        bool readWantsWrite = false; // an SSL_read goes on once the socket is writable
        bool writeWantsRead = false; // an SSL_write goes on once it is readable
        bool broken = false;         // a fatal error: no more I/O, no close_notify
        bool laterQueued = false;
    };

    explicit Impl(TClientSocket& owner)
        : self(owner), readNotifier(new QSocketNotifier(QSocketNotifier::Read)),
          writeNotifier(new QSocketNotifier(QSocketNotifier::Write)) {
        readNotifier->setEnabled(false);
        writeNotifier->setEnabled(false);
        QObject::connect(readNotifier, &QSocketNotifier::activated,
                         [this, alive = alive] { FromLoop(alive, [this] { Readable(); }); });
        QObject::connect(writeNotifier, &QSocketNotifier::activated,
                         [this, alive = alive] { FromLoop(alive, [this] { Writable(); }); });
    }

    ~Impl() {
        *alive = false;
        if (lookupId >= 0) CurrentResolver().Cancel(lookupId);
        if (phase == Phase::Connected) SendCloseNotify();
        CloseDescriptor();
        // A notifier whose activation is still on the stack goes when the loop allows.
        for (QSocketNotifier* n : {readNotifier, writeNotifier}) {
            if (dispatching > 0)
                n->deleteLater();
            else
                delete n;
        }
    }

    // Runs one event from the event loop; the socket may be gone when a handler returns.
    template <class Event> void FromLoop(const std::shared_ptr<bool>& stillAlive, Event event) {
        if (!*stillAlive) return;
        ++dispatching;
        Dispatch(event);
        if (*stillAlive) --dispatching;
    }

    // Calls one of the owner's handlers; false when the socket was destroyed inside it.
    bool Notify(const TSocketNotifyEvent& handler) {
        if (!handler) return true;
        const std::shared_ptr<bool> stillAlive = alive;
        handler(self.socket_);
        return *stillAlive;
    }

    void Open() {
        if (phase != Phase::Closed) return;
        phase = Phase::LookingUp;
        tlsFailure = tfNone;
        tlsFailureText.clear();
        tunnelStatus.clear();
        if (!Notify(self.OnLookup)) return;
        if (self.Host.empty()) {
            FailOpen("Socket error: no address specified");
            return;
        }
        // Refused rather than cut to 16 bits, which would connect somewhere else.
        if (self.Port < 1 || self.Port > 65535) {
            FailOpen("Socket error: port " + std::to_string(self.Port) + " is outside 1-65535");
            return;
        }
        // It goes into the CONNECT line: a line end there would add lines of its own.
        if (std::any_of(self.Tunnel.begin(), self.Tunnel.end(),
                        [](char c) { return c <= 0x20 || c > 0x7E; })) {
            FailOpen("Socket error: the tunnel's authority holds a space or control character");
            return;
        }
        const std::string host = self.Host;
        lookupId = CurrentResolver().Lookup(
            host,
            [this, stillAlive = alive, host](std::vector<std::string> found, std::string error) {
                FromLoop(stillAlive, [&] { LookupDone(host, std::move(found), error); });
            });
    }

    void LookupDone(const std::string& host, std::vector<std::string> found,
                    const std::string& error) {
        lookupId = -1;
        if (!error.empty() || found.empty()) {
            FailOpen("Socket error: cannot find host '" + host + "'" +
                     (error.empty() ? std::string() : ": " + error));
            return;
        }
        addresses = std::move(found);
        nextAddress = 0;
        triedConnect = false;
        openError = 0;
        phase = Phase::Connecting;
        if (!Notify(self.OnConnecting)) return;
        ConnectNext(ECONNREFUSED);
    }

    // Starts a connect to the next address. After the last one: the connect error, or,
    // where no socket could even be made, a failed open.
    void ConnectNext(int lastError) {
        while (nextAddress < addresses.size()) {
            sockaddr_storage address;
            socklen_t length = 0;
            if (!ToAddress(addresses[nextAddress++], self.Port, address, length)) {
                lastError = EINVAL;
                continue;
            }
            fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                openError = errno; // an address family this host lacks, say
                continue;
            }
            triedConnect = true;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 ||
                errno == EINPROGRESS) {
                Watch(*writeNotifier); // writable once the connect has finished
                return;
            }
            lastError = errno;
            CloseDescriptor();
        }
        if (!triedConnect && openError != 0) {
            FailOpen(SocketErrorText(openError, "socket"));
            return;
        }
        phase = Phase::Closed;
        Error(eeConnect, lastError, "connect");
    }

    void Watch(QSocketNotifier& notifier) {
        if (notifier.socket() != fd) {
            notifier.setEnabled(false);
            notifier.setSocket(fd);
        }
        notifier.setEnabled(true);
    }

    void Writable() {
        if (phase == Phase::Connecting) {
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            writeNotifier->setEnabled(false);
            if (error != 0) {
                CloseDescriptor();
                ConnectNext(error);
                return;
            }
            if (self.Tunnel.empty())
                Established();
            else
                StartTunnel();
            return;
        }
        if (phase == Phase::Tunnelling) {
            TunnelSend();
            return;
        }
        if (phase == Phase::Handshaking) {
            Handshake();
            return;
        }
        if (phase == Phase::Connected) {
            if (tls.ssl)
                TlsWritable();
            else
                Flush();
        }
    }

    void Readable() {
        if (phase == Phase::Tunnelling) {
            TunnelRead();
            return;
        }
        if (phase == Phase::Handshaking) {
            Handshake();
            return;
        }
        if (phase != Phase::Connected) return;
        if (tls.ssl) {
            TlsReadable();
            return;
        }
        // Quiet until the handler reads (ReceiveText watches again), as a read re-arms
        // the notification: a handler that leaves the data gets no second event for it.
        readNotifier->setEnabled(false);
        int waiting = 0;
        ::ioctl(fd, FIONREAD, &waiting);
        if (waiting > 0) {
            Notify(self.OnRead);
            return;
        }
        char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK);
        if (n == 0) {
            CloseConnected();
            return;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // Reported once: the socket stays quiet until it is closed.
            Error(eeReceive, errno, "recv");
            return;
        }
        Watch(*readNotifier); // nothing after all
    }

    int Waiting() const {
        if (phase != Phase::Connected) return 0;
        if (tls.ssl) return static_cast<int>(std::min<std::size_t>(Decrypted(), INT_MAX));
        int waiting = 0;
        ::ioctl(fd, FIONREAD, &waiting);
        return std::max(waiting, 0);
    }

    std::size_t Receive(void* into, std::size_t most) {
        if (phase != Phase::Connected) return 0;
        if (tls.ssl) return TlsReceive(static_cast<char*>(into), most);
        ssize_t n = 0;
        do {
            n = ::recv(fd, into, most, 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN) {
            Error(eeReceive, errno, "recv");
            return 0;
        }
        Watch(*readNotifier);
        return static_cast<std::size_t>(std::max<ssize_t>(n, 0)); // 0: a close, reported next
    }

    int Send(const std::string& text) {
        if (phase != Phase::Connected) return 0;
        pending += text;
        if (!tls.ssl)
            Flush();
        else if (tls.broken)
            ClearPending(); // no more I/O on it; the error was reported
        else
            TlsFlush();
        return static_cast<int>(text.size());
    }

    void Flush() {
        const int error = Drain();
        if (error == EAGAIN) return;
        if (error != 0) Error(eeSend, error, "send");
    }

    // Sends what is pending over plain TCP: 0 when all went, EAGAIN when the rest waits
    // for the socket to be writable, otherwise the errno value with the rest dropped.
    int Drain() {
        while (sentOfPending < pending.size()) {
            const ssize_t n = ::send(fd, pending.data() + sentOfPending,
                                     pending.size() - sentOfPending, MSG_NOSIGNAL);
            if (n >= 0) {
                sentOfPending += static_cast<std::size_t>(n);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                Watch(*writeNotifier);
                return EAGAIN;
            }
            const int code = errno;
            ClearPending();
            writeNotifier->setEnabled(false);
            return code;
        }
        ClearPending();
        writeNotifier->setEnabled(false);
        return 0;
    }

    void ClearPending() {
        pending.clear();
        sentOfPending = 0;
    }

    // OnError, then the component's own error unless the handler cleared the code.
    void Error(TErrorEvent event, int code, const char* operation) {
        Report(event, code, [operation](int left) { return SocketErrorText(left, operation); });
    }

    template <class Text> void Report(TErrorEvent event, int code, Text text) {
        if (self.OnError) {
            const std::shared_ptr<bool> stillAlive = alive;
            self.OnError(self.socket_, event, code);
            if (!*stillAlive) return;
        }
        if (code != 0) throw ESocketError(text(code));
    }

    void TlsError(TTlsFailure failure, int code, std::string text) {
        tlsFailure = failure;
        tlsFailureText = std::move(text);
        Report(eeTls, code, [this](int left) {
            std::string message = "TLS error: ";
            message += tlsFailureText;
            message += " (";
            message += std::to_string(left);
            message += ')';
            return message;
        });
    }

    std::string ServerName() const {
        if (!self.ServerName.empty()) return self.ServerName;
        return self.Tunnel.empty() ? self.Host : AuthorityHost(self.Tunnel);
    }

    // The TCP connect (and any tunnel) is up.
    void Established() {
        if (self.Secure) {
            StartTls();
            return;
        }
        phase = Phase::Connected;
        Watch(*readNotifier);
        Notify(self.OnConnect);
    }

    // The TCP connect to the proxy is done: CONNECT goes out on it.
    void StartTunnel() {
        phase = Phase::Tunnelling;
        tunnelReply.clear();
        ClearPending();
        pending = "CONNECT " + self.Tunnel + " HTTP/1.0\r\nHost: " + self.Tunnel + "\r\n" +
                  self.TunnelHeaders + "\r\n";
        TunnelSend();
    }

    void TunnelSend() {
        const int error = Drain();
        if (error == EAGAIN) return;
        if (error != 0) {
            FailTunnel(error);
            return;
        }
        Watch(*readNotifier);
    }

    // Takes what has come of the proxy's reply header, and not a byte past it: peeked
    // first, then read up to its blank line, so that the origin's bytes stay in the socket.
    void TunnelRead() {
        std::array<char, kMaxTunnelReply> peeked;
        const std::size_t before = tunnelReply.size();
        ssize_t n = 0;
        do {
            n = ::recv(fd, peeked.data(), kMaxTunnelReply - before, MSG_PEEK);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            FailTunnel(n == 0 ? ECONNRESET : errno);
            return;
        }
        tunnelReply.append(peeked.data(), static_cast<std::size_t>(n));
        const std::size_t end = HeaderEnd(tunnelReply, before < 2 ? 0 : before - 2);
        const std::size_t take =
            end == std::string::npos ? static_cast<std::size_t>(n) : end - before;
        tunnelReply.resize(before + take);
        if (::recv(fd, peeked.data(), take, 0) != static_cast<ssize_t>(take)) {
            FailTunnel(errno != 0 ? errno : EIO);
            return;
        }
        if (end != std::string::npos)
            TunnelReplied();
        else if (tunnelReply.size() >= kMaxTunnelReply)
            FailTunnel(EMSGSIZE);
    }

    void TunnelReplied() {
        std::string_view line(tunnelReply);
        line = line.substr(0, line.find('\n'));
        if (line.ends_with('\r')) line.remove_suffix(1);
        const int status = HttpStatusCode(line);
        if (status < 0) {
            FailTunnel(EPROTO);
            return;
        }
        tunnelStatus = Printable(line);
        tunnelReply.clear();
        if (status / 100 != 2) {
            FailTunnel(status);
            return;
        }
        readNotifier->setEnabled(false);
        Established();
    }

    // A failed tunnel: closed, as after a failed connect, then OnError.
    void FailTunnel(int code) {
        CloseDescriptor();
        ClearPending();
        tunnelReply.clear();
        phase = Phase::Closed;
        Report(eeTunnel, code, [this](int left) {
            return "Socket error: the proxy's tunnel to " + self.Tunnel +
                   " failed: " + (tunnelStatus.empty() ? std::strerror(left) : tunnelStatus) +
                   " (" + std::to_string(left) + ")";
        });
    }

    // The context for this socket's settings, made again when they change.
    SSL_CTX* Context() {
        if (context && contextCaFile == self.CaFile && contextVerifies == self.VerifyPeer)
            return context.get();
        context.reset(SSL_CTX_new(TLS_client_method()));
        if (!context) return nullptr;
        SSL_CTX* made = context.get();
        SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
        // A TCP close without close_notify ends the data as close_notify does: HTTP/1.0
        // ends a body so, and many servers skip close_notify; the layer above checks
        // lengths where it has them.
        SSL_CTX_set_options(made, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
        // Sent text is appended to while a write waits for the socket, which moves it.
        SSL_CTX_set_mode(made, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_CTX_set_verify(made, self.VerifyPeer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
        if (self.VerifyPeer &&
            (SSL_CTX_set_default_verify_paths(made) != 1 ||
             (!self.CaFile.empty() &&
              SSL_CTX_load_verify_locations(made, self.CaFile.c_str(), nullptr) != 1))) {
            context.reset();
            return nullptr;
        }
        contextCaFile = self.CaFile;
        contextVerifies = self.VerifyPeer;
        return made;
    }

    // The TCP connect is done: the handshake starts on its descriptor.
    void StartTls() {
        phase = Phase::Handshaking;
        ERR_clear_error();
        SSL_CTX* made = Context();
        if (made == nullptr) {
            const unsigned long error = ERR_peek_error();
            std::string text = self.CaFile.empty()
                                   ? std::string("cannot set up TLS: ")
                                   : "cannot load the certificates of '" + self.CaFile + "': ";
            text += ReasonText(error, "out of memory");
            FailTls(tfOther, error != 0 ? ERR_GET_REASON(error) : ENOMEM, std::move(text));
            return;
        }
        SslPtr ssl(SSL_new(made));
        std::unique_ptr<BIO, BioFree> bio(BIO_new(SocketBioMethod()));
        const std::string name = ServerName();
        const bool literal = IsIpLiteral(name);
        bool ready = ssl && bio;
        if (ready) {
            BIO_set_data(bio.get(), &fd);
            BIO_set_init(bio.get(), 1);
            SSL_set_bio(ssl.get(), bio.get(), bio.get());
            bio.release(); // owned by the SSL object
            SSL_set_connect_state(ssl.get());
            if (!literal) ready = SSL_set_tlsext_host_name(ssl.get(), name.c_str()) == 1;
        }
        if (ready && self.VerifyPeer) {
            SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            ready = literal ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()),
                                                            name.c_str()) == 1
                            : SSL_set1_host(ssl.get(), name.c_str()) == 1;
        }
        if (!ready) {
            const unsigned long error = ERR_peek_error();
            FailTls(tfOther, error != 0 ? ERR_GET_REASON(error) : ENOMEM,
                    "cannot set up TLS for " + name + ": " + ReasonText(error, "out of memory"));
            return;
        }
        tls.ssl = std::move(ssl);
        Handshake();
    }

    // One step of the handshake, as far as the socket allows without waiting.
    void Handshake() {
        ERR_clear_error();
        errno = 0;
        const int result = SSL_connect(tls.ssl.get());
        const int systemError = errno;
        if (result == 1) {
            ERR_clear_error();
            writeNotifier->setEnabled(false);
            phase = Phase::Connected;
            Watch(*readNotifier);
            Notify(self.OnConnect);
            return;
        }
        const int error = SSL_get_error(tls.ssl.get(), result);
        if (error == SSL_ERROR_WANT_READ) {
            writeNotifier->setEnabled(false);
            Watch(*readNotifier);
            return;
        }
        if (error == SSL_ERROR_WANT_WRITE) {
            readNotifier->setEnabled(false);
            Watch(*writeNotifier);
            return;
        }
        HandshakeFailed(error, systemError);
    }

    void HandshakeFailed(int error, int systemError) {
        const unsigned long first = ERR_peek_error();
        const long verified = SSL_get_verify_result(tls.ssl.get());
        const std::string name = ServerName();
        ERR_clear_error();
        if (ERR_GET_LIB(first) == ERR_LIB_SSL &&
            ERR_GET_REASON(first) == SSL_R_CERTIFICATE_VERIFY_FAILED && verified != X509_V_OK) {
            const TTlsFailure failure = VerifyFailure(verified);
            std::string text = "the certificate of " + name + " failed verification: ";
            text += X509_verify_cert_error_string(verified);
            if (failure == tfNameMismatch) text += " (it is not for " + name + ")";
            FailTls(failure, static_cast<int>(verified), std::move(text));
            return;
        }
        std::string text = "the TLS handshake with " + name + " failed: ";
        int code = error;
        if (first != 0 && ERR_GET_REASON(first) != SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            text += ReasonText(first, "");
            code = ERR_GET_REASON(first);
        } else if (error == SSL_ERROR_SYSCALL && systemError != 0) {
            text += std::strerror(systemError);
            code = systemError;
        } else {
            text += "the server closed the connection";
            code = SSL_R_UNEXPECTED_EOF_WHILE_READING;
        }
        FailTls(tfHandshake, code, std::move(text));
    }

    // A failed handshake: closed, as after a failed connect, then OnError.
    void FailTls(TTlsFailure failure, int code, std::string text) {
        CloseDescriptor();
        phase = Phase::Closed;
        TlsError(failure, code, std::move(text));
    }

    std::size_t Decrypted() const {
        const int inSsl = tls.broken ? 0 : SSL_pending(tls.ssl.get());
        return tls.to - tls.from + static_cast<std::size_t>(std::max(inSsl, 0));
    }

    void TlsReadable() {
        readNotifier->setEnabled(false);
        if (tls.writeWantsRead) {
            tls.writeWantsRead = false;
            if (!TlsFlush()) return;
        }
        if (!tls.awaitingReader && !tls.readWantsWrite) Pull();
    }

    void TlsWritable() {
        writeNotifier->setEnabled(false);
        const bool resumeRead = std::exchange(tls.readWantsWrite, false);
        if (sentOfPending < pending.size() && !TlsFlush()) return;
        if (resumeRead && !tls.awaitingReader) Pull();
    }

    // OnRead for what is decrypted, else the next record, if the socket has all of it.
    void Pull() {
        if (Decrypted() == 0) {
            ERR_clear_error();
            errno = 0;
            std::size_t n = 0;
            const int result = SSL_read_ex(tls.ssl.get(), tls.in.data(), tls.in.size(), &n);
            const int systemError = errno;
            if (result != 1) {
                ReadFailed(SSL_get_error(tls.ssl.get(), result), systemError);
                return;
            }
            tls.from = 0;
            tls.to = n;
        }
        tls.awaitingReader = true;
        Notify(self.OnRead);
    }

    void ReadFailed(int error, int systemError) {
        switch (error) {
        case SSL_ERROR_WANT_READ: // a record not whole yet, or one without data (a ticket)
            Watch(*readNotifier);
            return;
        case SSL_ERROR_WANT_WRITE:
            tls.readWantsWrite = true;
            Watch(*writeNotifier);
            return;
        case SSL_ERROR_ZERO_RETURN: CloseConnected(); return;
        case SSL_ERROR_SYSCALL:
            if (systemError == 0) {
                CloseConnected();
                return;
            }
            tls.broken = true;
            ERR_clear_error();
            Error(eeReceive, systemError, "recv");
            return;
        default: {
            tls.broken = true;
            const unsigned long first = ERR_peek_error();
            ERR_clear_error();
            TlsError(tfOther, first != 0 ? ERR_GET_REASON(first) : error,
                     "the TLS connection with " + ServerName() +
                         " broke: " + ReasonText(first, "unknown error"));
        }
        }
    }

    std::size_t TlsReceive(char* into, std::size_t most) {
        std::size_t got = std::min(most, tls.to - tls.from);
        std::memcpy(into, tls.in.data() + tls.from, got);
        tls.from += got;
        while (got < most && Decrypted() > 0) {
            ERR_clear_error();
            std::size_t n = 0;
            // What SSL_pending counts is decrypted already: this reads no socket and
            // cannot fail but for a broken state, which the next read reports.
            if (SSL_read_ex(tls.ssl.get(), into + got, most - got, &n) != 1) break;
            got += n;
        }
        ERR_clear_error();
        tls.awaitingReader = false;
        if (tls.broken || tls.readWantsWrite) return got;
        if (Decrypted() > 0)
            PullLater(); // as plain TCP does for bytes left waiting
        else
            Watch(*readNotifier);
        return got;
    }

    void PullLater() {
        if (std::exchange(tls.laterQueued, true)) return;
        QTimer::singleShot(0, readNotifier, [this, stillAlive = alive] {
            FromLoop(stillAlive, [this] {
                tls.laterQueued = false;
                if (phase == Phase::Connected && tls.ssl && !tls.broken && !tls.awaitingReader &&
                    !tls.readWantsWrite)
                    Pull();
            });
        });
    }

    // Sends what is pending; false when it failed, with the error reported.
    bool TlsFlush() {
        while (sentOfPending < pending.size()) {
            ERR_clear_error();
            errno = 0;
            std::size_t n = 0;
            const int result = SSL_write_ex(tls.ssl.get(), pending.data() + sentOfPending,
                                            pending.size() - sentOfPending, &n);
            const int systemError = errno;
            if (result == 1) {
                sentOfPending += n;
                continue;
            }
            const int error = SSL_get_error(tls.ssl.get(), result);
            if (error == SSL_ERROR_WANT_WRITE) {
                Watch(*writeNotifier);
                return true;
            }
            if (error == SSL_ERROR_WANT_READ) {
                tls.writeWantsRead = true;
                Watch(*readNotifier);
                return true;
            }
            const unsigned long first = ERR_peek_error();
            ERR_clear_error();
            tls.broken = true;
            ClearPending();
            writeNotifier->setEnabled(false);
            if (error == SSL_ERROR_SYSCALL && systemError != 0)
                Error(eeSend, systemError, "send");
            else
                TlsError(tfOther, first != 0 ? ERR_GET_REASON(first) : error,
                         "the TLS connection with " + ServerName() +
                             " broke: " + ReasonText(first, "unknown error"));
            return false;
        }
        ClearPending();
        if (!tls.readWantsWrite) writeNotifier->setEnabled(false);
        return true;
    }

    // Best-effort: one try, without waiting for the socket or for the peer's answer.
    void SendCloseNotify() {
        if (!tls.ssl || tls.broken) return;
        ERR_clear_error();
        SSL_shutdown(tls.ssl.get());
        ERR_clear_error();
    }

    // A failed lookup or open: closed, with OnDisconnect, then the component's error.
    void FailOpen(const std::string& message) {
        CloseDescriptor();
        phase = Phase::Closed;
        if (!Notify(self.OnDisconnect)) return;
        throw ESocketError(message);
    }

    void CloseConnected() {
        SendCloseNotify();
        CloseDescriptor();
        ClearPending();
        phase = Phase::Closed;
        Notify(self.OnDisconnect);
    }

    void CloseDescriptor() {
        readNotifier->setEnabled(false);
        writeNotifier->setEnabled(false);
        tls = Tls{}; // before the descriptor, which the SSL object points at
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    TClientSocket& self;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    Phase phase = Phase::Closed;
    int lookupId = -1;
    std::vector<std::string> addresses;
    std::size_t nextAddress = 0;
    bool triedConnect = false;
    int openError = 0;
    int fd = -1;
    std::string pending; // sent, and from sentOfPending on not yet taken by the system
    std::size_t sentOfPending = 0;
    int dispatching = 0; // events of this socket now on the stack
    Tls tls;
    SslCtxPtr context;
    std::string contextCaFile;
    bool contextVerifies = true;
    TTlsFailure tlsFailure = tfNone;
    std::string tlsFailureText;
    std::string tunnelReply; // the proxy's reply header so far
    std::string tunnelStatus;
    QSocketNotifier* readNotifier;
    QSocketNotifier* writeNotifier;
};

int TCustomWinSocket::SendText(const std::string& text) {
    return owner_.impl_->Send(text);
}

std::string TCustomWinSocket::ReceiveText() {
    // What waits now, read in one piece of its own size: a fast sender leaves megabytes
    // waiting, and growing a string chunk by chunk would copy them again.
    std::string data(static_cast<std::size_t>(ReceiveLength()), '\0');
    data.resize(ReceiveBuf(data.data(), data.size()));
    return data;
}

int TCustomWinSocket::ReceiveLength() {
    return owner_.impl_->Waiting();
}

std::size_t TCustomWinSocket::ReceiveBuf(void* buffer, std::size_t count) {
    return owner_.impl_->Receive(buffer, count);
}

TTlsFailure TCustomWinSocket::TlsFailure() const {
    return owner_.impl_->tlsFailure;
}

std::string TCustomWinSocket::TlsFailureText() const {
    return owner_.impl_->tlsFailureText;
}

std::string TCustomWinSocket::TunnelStatus() const {
    return owner_.impl_->tunnelStatus;
}

TClientSocket::TClientSocket() : impl_(std::make_unique<Impl>(*this)), socket_(*this) {}

TClientSocket::~TClientSocket() = default;

bool TClientSocket::Active() const {
    return impl_->phase != Impl::Phase::Closed;
}

void TClientSocket::SetActive(bool active) {
    if (active)
        impl_->Open();
    else if (impl_->phase == Impl::Phase::Connected)
        impl_->CloseConnected();
}

TCustomWinSocket& TClientSocket::Socket() {
    return socket_;
}

int HttpStatusCode(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (!line.starts_with("HTTP/") || space == std::string_view::npos || line.size() < space + 4 ||
        (line.size() > space + 4 && line[space + 4] != ' '))
        return -1;
    int code = 0;
    for (const char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return -1;
        code = code * 10 + (c - '0');
    }
    return code;
}

} // namespace platform
