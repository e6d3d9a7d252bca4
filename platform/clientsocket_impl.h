// The state of a TClientSocket, shared by the files that each do one part of its work:
// the TCP connection and the events (clientsocket.cpp), the proxy's CONNECT tunnel
// (clientsocket_tunnel.cpp) and TLS over either (clientsocket_tls.cpp). Private to the
// platform library.
#pragma once

#include "platform/application.h"
#include "platform/clientsocket.h"
#include "platform/exceptions.h"

#include <QSocketNotifier>
#include <array>
#include <cstddef>
#include <memory>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <string>
#include <vector>

namespace platform {

struct SslCtxFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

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

    explicit Impl(TClientSocket& owner);

    ~Impl();

    // Runs one event from the event loop; the socket may be gone when a handler returns.
    template <class Event> void FromLoop(const std::shared_ptr<bool>& stillAlive, Event event) {
        if (!*stillAlive) return;
        ++dispatching;
        Dispatch(event);
        if (*stillAlive) --dispatching;
    }

    // Calls one of the owner's handlers; false when the socket was destroyed inside it.
    bool Notify(const TSocketNotifyEvent& handler);

    void Open();

    void LookupDone(const std::string& host, std::vector<std::string> found,
                    const std::string& error);

    // Starts a connect to the next address. After the last one: the connect error, or,
    // where no socket could even be made, a failed open.
    void ConnectNext(int lastError);

    void Watch(QSocketNotifier& notifier);

    void Writable();

    void Readable();

    int Waiting() const;

    std::size_t Receive(void* into, std::size_t most);

    int Send(const std::string& text);

    void Flush();

    // Sends what is pending over plain TCP: 0 when all went, EAGAIN when the rest waits
    // for the socket to be writable, otherwise the errno value with the rest dropped.
    int Drain();

    void ClearPending();

    // OnError, then the component's own error unless the handler cleared the code.
    void Error(TErrorEvent event, int code, const char* operation);

    template <class Text> void Report(TErrorEvent event, int code, Text text) {
        if (self.OnError) {
            const std::shared_ptr<bool> stillAlive = alive;
            self.OnError(self.socket_, event, code);
            if (!*stillAlive) return;
        }
        if (code != 0) throw ESocketError(text(code));
    }

    void TlsError(TTlsFailure failure, int code, std::string text);

    std::string ServerName() const;

    // The TCP connect (and any tunnel) is up.
    void Established();

    // The TCP connect to the proxy is done: CONNECT goes out on it.
    void StartTunnel();

    void TunnelSend();

    // Takes what has come of the proxy's reply header, and not a byte past it: peeked
    // first, then read up to its blank line, so that the origin's bytes stay in the socket.
    void TunnelRead();

    void TunnelReplied();

    // A failed tunnel: closed, as after a failed connect, then OnError.
    void FailTunnel(int code);

    // The context for this socket's settings, made again when they change.
    SSL_CTX* Context();

    // The TCP connect is done: the handshake starts on its descriptor.
    void StartTls();

    // One step of the handshake, as far as the socket allows without waiting.
    void Handshake();

    void HandshakeFailed(int error, int systemError);

    // A failed handshake: closed, as after a failed connect, then OnError.
    void FailTls(TTlsFailure failure, int code, std::string text);

    std::size_t Decrypted() const;

    void TlsReadable();

    void TlsWritable();

    // OnRead for what is decrypted, else the next record, if the socket has all of it.
    void Pull();

    void ReadFailed(int error, int systemError);

    std::size_t TlsReceive(char* into, std::size_t most);

    void PullLater();

    // Sends what is pending; false when it failed, with the error reported.
    bool TlsFlush();

    // Best-effort: one try, without waiting for the socket or for the peer's answer.
    void SendCloseNotify();

    // A failed lookup or open: closed, with OnDisconnect, then the component's error.
    void FailOpen(const std::string& message);

    void CloseConnected();

    void CloseDescriptor();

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

} // namespace platform
