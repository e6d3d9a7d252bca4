#include "base/header_block.h"
#include "platform/clientsocket.h"
#include "platform/clientsocket_impl.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/socket.h>

namespace platform {

namespace {

// The proxy's words go into messages and a window: nothing there may control a terminal.
std::string Printable(std::string_view text) {
    std::string out(text.substr(0, kMaxTunnelStatus));
    for (char& c : out)
        if (c < 0x20 || c > 0x7E) c = '?';
    return out;
}

} // namespace

// The TCP connect to the proxy is done: CONNECT goes out on it.
void TClientSocket::Impl::StartTunnel() {
    phase = Phase::Tunnelling;
    tunnelReply.clear();
    ClearPending();
    pending = "CONNECT " + self.Tunnel + " HTTP/1.0\r\nHost: " + self.Tunnel + "\r\n" +
              self.TunnelHeaders + "\r\n";
    TunnelSend();
}

void TClientSocket::Impl::TunnelSend() {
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
void TClientSocket::Impl::TunnelRead() {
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
    const std::size_t end = base::HeaderBlockEnd(tunnelReply, before, base::HeaderEnd::BlankLine)
                                .value_or(std::string::npos);
    const std::size_t take = end == std::string::npos ? static_cast<std::size_t>(n) : end - before;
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

void TClientSocket::Impl::TunnelReplied() {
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
void TClientSocket::Impl::FailTunnel(int code) {
    CloseDescriptor();
    ClearPending();
    tunnelReply.clear();
    phase = Phase::Closed;
    Report(eeTunnel, code, [this](int left) {
        return "Socket error: the proxy's tunnel to " + self.Tunnel +
               " failed: " + (tunnelStatus.empty() ? std::strerror(left) : tunnelStatus) + " (" +
               std::to_string(left) + ")";
    });
}
} // namespace platform
