// A non-blocking TCP client socket on the event loop, with the events and their order
// that the fetch unit relies on.
//
// Setting Active to true delivers OnLookup from inside the call, then starts the name
// lookup. When it completes, OnConnecting comes just before the connect starts; every
// address found is tried in turn. Then OnConnect, OnRead for data waiting (the handler
// reads it all with ReceiveText), and OnDisconnect when the peer closes, or at once
// from inside the call that sets Active to false while connected. Before OnConnect,
// setting Active to false does nothing.
//
// A failed lookup or open is no OnError: the component closes the socket, delivering
// OnDisconnect, and then raises ESocketError (so do an empty host and a port outside
// 1-65535, from inside the call that sets Active, before any lookup). Other failures come as
// OnError with the kind and the errno value; unless the handler sets the code to 0 the component
// then raises ESocketError. Destroying the socket delivers no further event, closes a live
// connection and ends a pending lookup or connect. Events from the event loop run through Dispatch;
// the socket may be closed or destroyed from inside any of its handlers.
//
// With Secure set, the connection speaks TLS (1.2 or later) once the TCP connect succeeds:
// the handshake runs on the same descriptor without blocking, and OnConnect comes only when
// it is done, so that the layer above sends and reads exactly as over plain TCP. The server
// must show a certificate that chains to the system's trust store or to a certificate in
// CaFile, and that names ServerName (Host when empty) as a DNS name or, for an IP literal,
// as an IP address; SNI carries the name unless it is an IP literal. VerifyPeer false
// accepts any certificate. A failed handshake or verification is OnError with eeTls; the
// socket is closed by then (no OnDisconnect follows, as after a failed connect), and
// TlsFailure and TlsFailureText on the event's socket say what failed. A TLS error after
// the handshake is eeTls too (tfOther), a system error eeReceive or eeSend with errno as over
// TCP, and either leaves the socket open until it is closed, as a receive error does. The code with
// eeTls is OpenSSL's number for the failure, never 0: the X509_V_ERR_ value for a failed
// verification, otherwise the reason of OpenSSL's first error (SSL_R_UNEXPECTED_EOF_WHILE_READING
// for a close mid-handshake), or the errno value. The server's close_notify, and its TCP close
// alone too (HTTP/1.0 ends a body by closing, and many servers skip close_notify), is OnDisconnect;
// a close before the handshake is done is a failure (tfHandshake). Setting Active to false while
// connected sends close_notify, without waiting for the answer, and then closes as over TCP. A
// handshake that stalls stays quiet: ending it is the caller's (destroy the socket).
//
// With Tunnel set, Host and Port name an HTTP proxy, and the socket asks it for a CONNECT
// tunnel to Tunnel once the TCP connect succeeds, before any TLS, so that the proxy carries
// bytes it cannot read and the certificate is checked against the origin (ServerName, or the
// host of Tunnel when empty), not the proxy. The proxy's reply header is read no further than
// its blank line, since what follows is the origin's, and is bounded (kMaxTunnelReply). The
// layer above sees the same events as without a proxy. A reply other than 2xx, one with no
// status line or too long, and a close or system error before its end are OnError with
// eeTunnel, the socket closed by then as after a failed handshake; the code is the proxy's
// status, or the errno value (EPROTO for a malformed reply, EMSGSIZE for one too long,
// ECONNRESET for a close). TunnelStatus says what the proxy answered. A tunnel that stalls
// stays quiet, as a handshake does. A space or control byte in Tunnel, which would add lines
// to the request, is refused as an empty host is.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum TClientType { ctNonBlocking, ctBlocking };

// The longest reply header a proxy may give to CONNECT, and the most of its status line kept.
inline constexpr std::size_t kMaxTunnelReply = 16384;
inline constexpr std::size_t kMaxTunnelStatus = 200;

// What failed, for OnError.
enum TErrorEvent {
    eeGeneral = 0,
    eeSend = 1,
    eeReceive = 2,
    eeConnect = 3,
    eeDisconnect = 4,
    eeAccept = 5,
    eeTls = 6,
    eeTunnel = 7,
};

// What a TLS handshake or verification failed on, for a message to the user.
enum TTlsFailure {
    tfNone = 0,      // no TLS failure (yet)
    tfHandshake,     // the handshake itself: an alert, no common protocol, the peer closed
    tfNameMismatch,  // the certificate is for another host name or address
    tfExpired,       // the certificate has expired
    tfNotYetValid,   // the certificate is not valid yet
    tfUnknownIssuer, // the chain ends at a CA that nothing trusts
    tfSelfSigned,    // the certificate signs itself and is not trusted
    tfOther,         // any other verification failure, a broken connection after the handshake
};

class TClientSocket;

// The connection an event names: sending and reading go through it.
class TCustomWinSocket {
public:
    // Sends all of text; what the system does not take at once goes out as the socket
    // becomes writable. Returns the number of bytes handed over (all of them).
    int SendText(const std::string& text);
    // Everything waiting to be read now; empty when nothing is.
    std::string ReceiveText();
    // How many bytes wait to be read now.
    int ReceiveLength();
    // Reads up to count of them into buffer and returns how many; like ReceiveText, it
    // lets the next OnRead come.
    std::size_t ReceiveBuf(void* buffer, std::size_t count);
    // The last TLS failure, and OpenSSL's English account of it (which check failed and on
    // what), for an OnError with eeTls and after it; tfNone and empty until then, and again
    // from the next open.
    TTlsFailure TlsFailure() const;
    std::string TlsFailureText() const;
    // The status line of the proxy's reply to CONNECT, printable ASCII only and at most
    // kMaxTunnelStatus bytes; empty until one came, when the reply had none, and again
    // from the next open.
    std::string TunnelStatus() const;

private:
    friend class TClientSocket;
    explicit TCustomWinSocket(TClientSocket& owner) : owner_(owner) {}
    TClientSocket& owner_;
};

class TClientSocket {
public:
    using TSocketNotifyEvent = std::function<void(TCustomWinSocket& socket)>;
    using TSocketErrorEvent =
        std::function<void(TCustomWinSocket& socket, TErrorEvent event, int& errorCode)>;

    TClientSocket();
    ~TClientSocket();
    TClientSocket(const TClientSocket&) = delete;
    TClientSocket& operator=(const TClientSocket&) = delete;

    std::string Host;
    int Port = 0;
    TClientType ClientType = ctNonBlocking; // only the non-blocking kind is built
    // TLS, as described above; set them before Active is set to true.
    bool Secure = false;
    std::string ServerName; // for SNI and the name check; empty: Host, or Tunnel's host
    std::string CaFile;     // PEM certificates trusted besides the system's
    bool VerifyPeer = true; // false: any certificate, any name
    // The authority "host:port" (an IPv6 literal in brackets) to tunnel to through the
    // proxy at Host and Port; empty: no proxy. Set it before Active is set to true.
    std::string Tunnel;
    // Header lines for the CONNECT request after its Host line, each ending in CR LF (a
    // Proxy-Authorization line, say).
    std::string TunnelHeaders;

    bool Active() const;
    void SetActive(bool active);
    TCustomWinSocket& Socket();

    TSocketNotifyEvent OnLookup, OnConnecting, OnConnect, OnRead, OnDisconnect;
    TSocketErrorEvent OnError;

private:
    friend class TCustomWinSocket;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    TCustomWinSocket socket_;
};

// The code of an HTTP status line "HTTP/x.y NNN reason" (the reason may be missing), -1
// for any other line: the proxy's answer to a tunnel, and the server's to a request.
int HttpStatusCode(std::string_view line);

} // namespace platform
