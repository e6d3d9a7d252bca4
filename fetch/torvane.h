// The fetch unit: one HTTP/1.0 GET at a time over the platform's client socket, with
// its state in module variables that the window polls while the fetch runs.
#pragma once

#include "encoding/unicode.h"
#include "fetch/reply_pipeline.h"
#include "platform/clientsocket.h"
#include "platform/exceptions.h"
#include "platform/memorystream.h"
#include "platform/timer.h"
#include "url/url.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Torvane {

// Fetch states, the values of FetchState.
enum : std::int32_t {
    fsFailed = -1,     // an error or a timeout was reported
    fsIdle = 0,        // a fetch is started, the socket not yet open
    fsLookup = 1,      // the host name is being looked up
    fsConnecting = 2,  // connecting
    fsRequestSent = 3, // connected, the request sent
    fsReceiving = 4,   // data arriving
    fsDone = 5,        // the connection closed
};

// The caption the window and torvane-get show for a fetch state, in Shift_JIS; empty
// for a number that is no state.
const std::string& StateCaption(std::int32_t state);

// The unit's messages. FetchTextsUtf8 holds them as written in this source, in UTF-8;
// FetchText gives one in Shift_JIS, the form the messages take.
enum TFetchText : int {
    ftErrorCode,    // before the error code
    ftErrorGeneral, // then the text for each error kind, 0 to 5
    ftErrorSend,
    ftErrorReceive,
    ftErrorConnect,
    ftErrorDisconnect,
    ftErrorAccept,
    ftTimeoutLookup, // silence ran out, for each state 1 to 4
    ftTimeoutConnecting,
    ftTimeoutRequestSent,
    ftTimeoutReceiving,
    ftInterrupted,    // after what arrived before the silence ran out
    ftBadUrl,         // a URL with a line end or NUL
    ftUserInfo,       // a URL with a user name or password
    ftTooLarge,       // the page passed MaxPageSize; %1 stands for the limit
    ftHeaderTooLarge, // the header block passed kMaxHeaderBlock; %1 as above
    ftOutOfMemory,    // an allocation failed while the reply arrived
    ftUnknownScheme,  // a URL whose scheme is neither http nor https
    ftTunnelRefused,  // the proxy refused the CONNECT tunnel; its status line follows
    ftTunnelFailed,   // the proxy closed or garbled its reply to CONNECT
    ftTlsHandshake,   // then a text for each TLS failure, tfHandshake to tfOther
    ftTlsNameMismatch,
    ftTlsExpired,
    ftTlsNotYetValid,
    ftTlsUnknownIssuer,
    ftTlsSelfSigned,
    ftTlsOther,
    ftCount
};
extern const std::string_view FetchTextsUtf8[ftCount];
const std::string& FetchText(TFetchText text);

// The state of the one fetch, per process.
extern std::int32_t FetchState;
extern std::int32_t ReceivedBytes;   // status line and header bytes included
extern std::string ProxyHost;        // empty: connect to the origin server
extern std::int32_t ProxyPort;       // 0 means 80
extern std::string CaFile;           // https: PEM certificates trusted besides the system's
extern bool VerifyPeer;              // https: false accepts any certificate for any name
extern std::string ExtraHeaders;     // request header lines, each ending in CR LF
extern std::string ResponseHeader;   // the reply's header block, Shift_JIS, CR LF CR LF at its end
extern std::string ReceivedHeader;   // the same block as it arrived, bytes unchanged
extern std::int32_t ConnectTimeout;  // seconds of silence allowed until the request is sent
extern std::int32_t ResponseTimeout; // seconds of silence allowed after it
// The most bytes a reply may bring, header block and body together; past it the
// transfer stops as after a timeout. The default keeps the 32-bit ReceivedBytes from
// wrapping.
extern std::int64_t MaxPageSize;
inline constexpr std::int64_t kDefaultMaxPageSize = 0x7FFFFFFF;
// The result's form: Shift_JIS, or with this set UTF-8, decoded from the page's own
// charset without loss (the JIS X 0212 and vendor rows of EUC-JP, ISO-2022-JP-2).
extern bool ResultInUtf8;
// The charset of the body the last fetch returned and what decided it; none until one
// was decoded.
extern std::optional<kanjicode::PageCharset> BodyCharset;
// With KeepBody set, the body of the last reply as it arrived, bytes unchanged (line ends
// and all), for a caller that decodes it again or saves it; empty otherwise. A copy
// beside the buffer, so it costs the page's size again.
extern bool KeepBody;
extern std::string ReceivedBody;
// kMaxHeaderBlock (reply_header_parser.h): a reply whose header goes on past it stops
// the same way.
// For the next HttpGet only: the URL and the reply read by HTTP's rules, as torvane-get
// reads them, rather than the window's. A port is decimal digits from 1 to 65535 and the
// host goes on the wire in ASCII (WireHost); the Host line carries a port other than the
// scheme's, and a Host line in ExtraHeaders replaces it ("Host:" with no value removes
// it). A reply that does not start as a status line, or whose Content-Length is invalid
// or conflicts, ends the transfer with ReplyFault set; the body ends at a valid
// Content-Length, whatever follows it.
extern bool StrictHttp;
// For the next HttpGet only: the body returned as it arrived, bytes unchanged (no line
// ends made CR LF, no charset decoded, no interruption note), for torvane-get to write
// or convert itself; BodyCharset stays unset.
extern bool ResultRaw;
// For the next HttpGet only: the value of a Proxy-Authorization line ("Basic ..."), sent to
// the proxy set, in the request or in CONNECT; empty for none.
extern std::string ProxyAuthorization;
// For the next HttpGet only: ask with HEAD rather than GET; by the strict rules the reply
// then ends with its header block.
extern bool HeadOnly;
// For the next HttpGet only: a body to send with POST rather than GET, with a Content-Length
// and, unless ExtraHeaders has a Content-Type line, "application/x-www-form-urlencoded".
extern std::optional<std::string> RequestBody;
// The request the last fetch sent, as sent; empty before one was.
extern std::string SentRequest;
// What the strict rules found wrong with the last reply.
// rfBadBody: a streamed body that breaks its transfer or content coding.
enum TReplyFault : std::int32_t { rfNone, rfNotHttp, rfBadLength, rfBadBody };
extern TReplyFault ReplyFault;
// OpenSSL's account of the last fetch's TLS failure; empty when there was none.
extern std::string TlsFailureDetail;

class ETvLodrix : public platform::Exception {
    using Exception::Exception;
};

// One HTTP/1.0 GET: connects, sends the request, splits the header block from the
// body, watches for silence and turns errors and timeouts into ETvLodrix.
class TInternalLodrix {
public:
    TInternalLodrix();
    virtual ~TInternalLodrix();
    TInternalLodrix(const TInternalLodrix&) = delete;
    TInternalLodrix& operator=(const TInternalLodrix&) = delete;

    // Runs the transfer to its end, keeping the event loop running, and returns the
    // decoded body.
    std::string Fetch();
    // The whole buffer, line ends normalised, in the result's form (Shift_JIS, or UTF-8
    // with ResultInUtf8). The bytes are converted where they can be, so the buffer is
    // left empty.
    std::string DecodeBuffer();

    // The socket's and the timer's handlers.
    void SocketLookup(platform::TCustomWinSocket& socket);
    void SocketConnecting(platform::TCustomWinSocket& socket);
    void SocketConnect(platform::TCustomWinSocket& socket);
    void SocketRead(platform::TCustomWinSocket& socket);
    void SocketDisconnect(platform::TCustomWinSocket& socket);
    void SocketError(platform::TCustomWinSocket& socket, platform::TErrorEvent errorEvent,
                     int& errorCode);
    void TimerExpired();
    // Runs one of the handlers above: any failure inside it ends the transfer as an
    // error does, so that the wait never stays on an event that will not come.
    void Guarded(const std::function<void()>& handler);
    // Takes one chunk of the reply as SocketRead does, from a text instead of the socket.
    void ReceiveData(std::string_view data);
    // The one way received bytes reach the buffer: fill(room, most) writes up to most
    // of them into it. Splits off the header block, counts the bytes, restarts the
    // silence timer.
    template <class Fill> void ReceiveChunk(std::size_t most, Fill fill);
    // ReceiveChunk for a fetch into a sink: the bytes go through FPipeline, a piece at a
    // time, and nothing of the page is kept here.
    template <class Fill> void ReceiveStreamed(std::size_t most, Fill fill);
    // The streamed reply's end, or what was held of it after a failure, through the stages.
    void FinishStreamed();
    // Sizes the buffer from the announced length once the header block has ended.
    void ReserveForBody();
    // Makes the line ends of the body that has come CR LF, from FNormalFrom on.
    void NormalizeArrived();
    // Closes the connection and fails the transfer with message, as the silence timer
    // does; what arrived while receiving is kept for Fetch to return with the note.
    [[noreturn]] void Stop(const std::string& message);

    std::unique_ptr<platform::TClientSocket> FSocket;
    std::string FHost;
    std::string FHostHeader;
    std::int32_t FPort = 0;
    std::string FRequestTarget;
    bool FSecure = false; // TLS to FServerName, which the certificate must name
    std::string FTunnel;  // through the proxy at FHost to this authority
    std::string FServerName;
    std::string FResult;
    bool FAborted = false;
    std::unique_ptr<platform::TMemoryStream> FBuffer;
    bool FInHeader = false;
    std::unique_ptr<platform::TTimer> FTimer;
    // The silence limit ran out while data was arriving: Fetch returns what came.
    bool FInterrupted = false;
    // Bytes of the reply so far, without a 32-bit limit.
    std::int64_t FTotal = 0;
    // The body's length by a valid Content-Length, with StrictHttp; -1 for none.
    std::int64_t FBodyEnd = -1;
    // Where the body's line ends stop being CR LF already: each chunk's are made so as it
    // arrives, while it is still in the cache. npos: left for the end.
    std::size_t FNormalFrom = 0;
    // The header's Content-Type names UTF-16: no line end is touched before decoding.
    bool FUtf16Label = false;
    // Set for a fetch into a sink (SetReplySink).
    std::unique_ptr<ReplyPipeline> FPipeline;
    std::string FPiece; // the socket's bytes on their way into FPipeline

private:
    // A limit was passed: the connection is closed, the transfer fails, and what came
    // is kept for Fetch to return with the interruption note.
    [[noreturn]] void StopAtLimit(TFetchText text, std::int64_t limit);
    // The strict rules refuse the reply: the transfer fails with message, nothing kept.
    [[noreturn]] void StopForFault(TReplyFault fault, const std::string& message);
    // With StrictHttp, the header block just taken: whether the body ends at a length.
    void JudgeHeader();
    // The body reached its Content-Length: the connection is closed, the page whole.
    void EndAtLength();
};

// Looks for the blank line that ends a reply's header block in the bytes of buffer from
// `from` on, and in the three before them: chunks may cut the blank line anywhere, even
// a byte at a time. Where it ends, moves the header block (with its blank line) out of
// the buffer and returns it; the buffer keeps the body bytes that followed. Otherwise, and
// for a block longer than most (its blank line included), returns nothing and leaves the
// buffer as it is.
std::optional<std::string> TakeHeaderBlock(platform::TMemoryStream& buffer, std::size_t from,
                                           std::size_t most);

// The live transfer, or nullptr.
extern TInternalLodrix* CurrentTransfer;

std::int32_t GetFetchState();
std::int32_t GetReceivedBytes();
// For the next HttpGet only.
void SetProxy(const std::string& host, std::int32_t port);
void SetExtraHeaders(const std::string& text);
// For the next HttpGet only: CaFile and VerifyPeer.
void SetTlsOptions(const std::string& caFile, bool verifyPeer);
// For the next HttpGet only; 0 or less means kDefaultMaxPageSize.
void SetMaxPageSize(std::int64_t bytes);
// For the next HttpGet only: ResultInUtf8.
void SetResultInUtf8(bool utf8);
// For the next HttpGet only: StrictHttp.
void SetStrictHttp(bool strict);
// For the next HttpGet only: ResultRaw.
void SetResultRaw(bool raw);
// For the next HttpGet only: ProxyAuthorization.
void SetProxyAuthorization(const std::string& value);
// For the next HttpGet only: HeadOnly.
void SetHeadOnly(bool head);
// For the next HttpGet only: RequestBody.
void SetRequestBody(std::optional<std::string> body);
// For the next HttpGet only: KeepBody.
void SetKeepBody(bool keep);
// For the next HttpGet only: the reply goes through the stages of ReplyPipeline into sink
// as it arrives (options.head follows HeadOnly), and HttpGet returns nothing. The header
// block still sets ReceivedHeader and ResponseHeader, the charset decided BodyCharset;
// a failure is reported as any fetch's, after sink has had what came before it.
// ResultInUtf8, ResultRaw and KeepBody do not apply. sink must outlive the call.
void SetReplySink(const ReplyOptions& options, ReplySink* sink);
// Characters the last fetch into a sink wrote as U+3013, its output code lacking them.
std::uint64_t GetReplacedCharacters();
// Body bytes received in the current fetch, after the header block.
std::int64_t GetBodyBytes();

// Closes the connection of CurrentTransfer, if there is one and it is up.
void AbortFetch();
// Ends CurrentTransfer in whatever state it is, as the silence timer does, and raises
// ETvLodrix with message (Shift_JIS); does nothing when no transfer runs. For a limit
// on the whole transfer, which the silence timer does not give.
void StopFetch(const std::string& message);
[[noreturn]] void RaiseFetchError(const std::string& message);

// Where HttpGet connects for url and what it asks for, directly or through the proxy
// set: the host and port to connect to, the Host header's value, the request target, and
// whether the connection speaks TLS.
//
// The scheme, in any case, is http or https; a URL without "scheme://" is taken as http,
// and any other scheme raises ETvLodrix (ftUnknownScheme). An https URL through the proxy
// goes through a CONNECT tunnel to the origin's host and port, and its request is as without
// the proxy: the proxy carries the bytes, unread. The fragment is never sent. A host in brackets is
// an IPv6 literal: the host without them, the Host header with them. Bytes the request line cannot
// carry (controls, space, 0x7F and up) go as %XX in the request target.
struct Target {
    std::string host;
    std::string hostHeader;
    std::int32_t port = 80;
    std::string requestTarget;
    bool secure = false;
    std::string tunnel{};     // the authority for CONNECT through the proxy; empty for none
    std::string serverName{}; // the origin's host, which its certificate must name
};
Target TargetFor(const std::string& url);
// TargetFor after the checks HttpGet makes first, raising as it raises: a line end or a
// NUL in the URL (ftBadUrl), a user name or password in it (ftUserInfo). With the
// settings for the next HttpGet, so that a URL can be judged before it is fetched.
Target CheckedTarget(const std::string& url);

// Fetches url, directly or through the proxy set, and returns the body as Shift_JIS
// (or UTF-8, with ResultInUtf8), line ends made CR LF. The body's charset is decided as
// kanjicode::DecidePageCharset decides it, with the reply's Content-Type; a UTF-8 page
// comes in the Windows-31J repertoire with "&#x...;" for what Shift_JIS cannot hold.
// After an error or a timeout the text is empty, except where data had arrived: a
// timeout while receiving returns it with the ftInterrupted note after it, and an
// error on an open connection that AbortFetch closes while the message is shown returns
// it as it is. Resets the proxy, the extra headers, the TLS options, the result's form
// and both timeouts when it ends.
std::string HttpGet(const std::string& url);
// A body in UTF-8 as HttpGet gives it with ResultInUtf8, read in code (a kanji code
// number, kanjicode::jcUtf8 or a UTF-16 one): a UTF-8 or UTF-16 body without its byte
// order mark, one whose code the guess left open (ASCII, binary, EUC-JP or Shift_JIS) as
// Shift_JIS, as the window shows it.
std::string BodyToUtf8(std::string bytes, int code);
// The value of the first header line containing "Content-Length", 0 when there is
// none; raises platform::EConvertError when it is not a number.
std::int32_t GetContentLength();
// The code of the reply's status line ("HTTP/1.1 404 Not Found" gives 404); 0 when no
// header block has come or its first line has no such code.
std::int32_t GetStatusCode();
// The value of the reply's first header field called name, in any case, without the
// blanks around it, as it arrived; nothing when there is no such field.
std::optional<std::string> GetHeaderField(std::string_view name);

} // namespace Torvane
