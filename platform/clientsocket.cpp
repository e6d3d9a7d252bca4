#include "platform/clientsocket.h"

#include "platform/application.h"
#include "platform/clientsocket_impl.h"
#include "platform/exceptions.h"
#include "platform/resolver.h"

#include <QSocketNotifier>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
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

} // namespace

TClientSocket::Impl::Impl(TClientSocket& owner)
    : self(owner), readNotifier(new QSocketNotifier(QSocketNotifier::Read)),
      writeNotifier(new QSocketNotifier(QSocketNotifier::Write)) {
    readNotifier->setEnabled(false);
    writeNotifier->setEnabled(false);
    QObject::connect(readNotifier, &QSocketNotifier::activated,
                     [this, alive = alive] { FromLoop(alive, [this] { Readable(); }); });
    QObject::connect(writeNotifier, &QSocketNotifier::activated,
                     [this, alive = alive] { FromLoop(alive, [this] { Writable(); }); });
}

TClientSocket::Impl::~Impl() {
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

// Calls one of the owner's handlers; false when the socket was destroyed inside it.
bool TClientSocket::Impl::Notify(const TSocketNotifyEvent& handler) {
    if (!handler) return true;
    const std::shared_ptr<bool> stillAlive = alive;
    handler(self.socket_);
    return *stillAlive;
}

void TClientSocket::Impl::Open() {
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
        host, [this, stillAlive = alive, host](std::vector<std::string> found, std::string error) {
            FromLoop(stillAlive, [&] { LookupDone(host, std::move(found), error); });
        });
}

void TClientSocket::Impl::LookupDone(const std::string& host, std::vector<std::string> found,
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
void TClientSocket::Impl::ConnectNext(int lastError) {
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

void TClientSocket::Impl::Watch(QSocketNotifier& notifier) {
    if (notifier.socket() != fd) {
        notifier.setEnabled(false);
        notifier.setSocket(fd);
    }
    notifier.setEnabled(true);
}

void TClientSocket::Impl::Writable() {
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

void TClientSocket::Impl::Readable() {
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

int TClientSocket::Impl::Waiting() const {
    if (phase != Phase::Connected) return 0;
    if (tls.ssl) return static_cast<int>(std::min<std::size_t>(Decrypted(), INT_MAX));
    int waiting = 0;
    ::ioctl(fd, FIONREAD, &waiting);
    return std::max(waiting, 0);
}

std::size_t TClientSocket::Impl::Receive(void* into, std::size_t most) {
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

int TClientSocket::Impl::Send(const std::string& text) {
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

void TClientSocket::Impl::Flush() {
    const int error = Drain();
    if (error == EAGAIN) return;
    if (error != 0) Error(eeSend, error, "send");
}

// Sends what is pending over plain TCP: 0 when all went, EAGAIN when the rest waits
// for the socket to be writable, otherwise the errno value with the rest dropped.
int TClientSocket::Impl::Drain() {
    while (sentOfPending < pending.size()) {
        const ssize_t n = ::send(fd, pending.data() + sentOfPending, pending.size() - sentOfPending,
                                 MSG_NOSIGNAL);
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

void TClientSocket::Impl::ClearPending() {
    pending.clear();
    sentOfPending = 0;
}

// OnError, then the component's own error unless the handler cleared the code.
void TClientSocket::Impl::Error(TErrorEvent event, int code, const char* operation) {
    Report(event, code, [operation](int left) { return SocketErrorText(left, operation); });
}

// The TCP connect (and any tunnel) is up.
void TClientSocket::Impl::Established() {
    if (self.Secure) {
        StartTls();
        return;
    }
    phase = Phase::Connected;
    Watch(*readNotifier);
    Notify(self.OnConnect);
}

// A failed lookup or open: closed, with OnDisconnect, then the component's error.
void TClientSocket::Impl::FailOpen(const std::string& message) {
    CloseDescriptor();
    phase = Phase::Closed;
    if (!Notify(self.OnDisconnect)) return;
    throw ESocketError(message);
}

void TClientSocket::Impl::CloseConnected() {
    SendCloseNotify();
    CloseDescriptor();
    ClearPending();
    phase = Phase::Closed;
    Notify(self.OnDisconnect);
}

void TClientSocket::Impl::CloseDescriptor() {
    readNotifier->setEnabled(false);
    writeNotifier->setEnabled(false);
    tls = Tls{}; // before the descriptor, which the SSL object points at
    if (fd >= 0) ::close(fd);
    fd = -1;
}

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
