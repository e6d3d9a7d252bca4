#include "platform/clientsocket.h"
#include "platform/clientsocket_impl.h"

#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <string_view>
#include <sys/socket.h>
#include <utility>

namespace platform {

namespace {

bool IsIpLiteral(const std::string& name) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct BioMethodFree {
    void operator()(BIO_METHOD* method) const { BIO_meth_free(method); }
};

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

// The host of an authority "host:port" or "[v6]:port", without the brackets.
std::string AuthorityHost(std::string_view authority) {
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close != std::string_view::npos) return std::string(authority.substr(1, close - 1));
    }
    return std::string(authority.substr(0, authority.rfind(':')));
}

} // namespace

void TClientSocket::Impl::TlsError(TTlsFailure failure, int code, std::string text) {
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

std::string TClientSocket::Impl::ServerName() const {
    if (!self.ServerName.empty()) return self.ServerName;
    return self.Tunnel.empty() ? self.Host : AuthorityHost(self.Tunnel);
}

// The context for this socket's settings, made again when they change.
SSL_CTX* TClientSocket::Impl::Context() {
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
void TClientSocket::Impl::StartTls() {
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
        ready = literal
                    ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), name.c_str()) == 1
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
void TClientSocket::Impl::Handshake() {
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

void TClientSocket::Impl::HandshakeFailed(int error, int systemError) {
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
void TClientSocket::Impl::FailTls(TTlsFailure failure, int code, std::string text) {
    CloseDescriptor();
    phase = Phase::Closed;
    TlsError(failure, code, std::move(text));
}

std::size_t TClientSocket::Impl::Decrypted() const {
    const int inSsl = tls.broken ? 0 : SSL_pending(tls.ssl.get());
    return tls.to - tls.from + static_cast<std::size_t>(std::max(inSsl, 0));
}

void TClientSocket::Impl::TlsReadable() {
    readNotifier->setEnabled(false);
    if (tls.writeWantsRead) {
        tls.writeWantsRead = false;
        if (!TlsFlush()) return;
    }
    if (!tls.awaitingReader && !tls.readWantsWrite) Pull();
}

void TClientSocket::Impl::TlsWritable() {
    writeNotifier->setEnabled(false);
    const bool resumeRead = std::exchange(tls.readWantsWrite, false);
    if (sentOfPending < pending.size() && !TlsFlush()) return;
    if (resumeRead && !tls.awaitingReader) Pull();
}

// OnRead for what is decrypted, else the next record, if the socket has all of it.
void TClientSocket::Impl::Pull() {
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

void TClientSocket::Impl::ReadFailed(int error, int systemError) {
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

std::size_t TClientSocket::Impl::TlsReceive(char* into, std::size_t most) {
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

void TClientSocket::Impl::PullLater() {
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
bool TClientSocket::Impl::TlsFlush() {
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
void TClientSocket::Impl::SendCloseNotify() {
    if (!tls.ssl || tls.broken) return;
    ERR_clear_error();
    SSL_shutdown(tls.ssl.get());
    ERR_clear_error();
}
} // namespace platform
