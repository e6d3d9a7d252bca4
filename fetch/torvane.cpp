#include "fetch/torvane.h"

#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "fetch/content_length.h"
#include "fetch/host_rules.h"
#include "platform/application.h"
#include "platform/linelist.h"
#include "platform/sjis.h"
#include "platform/strtoint.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <exception>
#include <limits>
#include <new>

namespace Torvane {

std::int32_t FetchState = fsIdle;
std::int32_t ReceivedBytes = 0;
std::string ProxyHost;
std::int32_t ProxyPort = 0;
std::string CaFile;
bool VerifyPeer = true;
std::string ExtraHeaders;
std::string ResponseHeader;
std::string ReceivedHeader;
std::int32_t ConnectTimeout = 120;
std::int32_t ResponseTimeout = 120;
std::int64_t MaxPageSize = kDefaultMaxPageSize;
bool ResultInUtf8 = false;
std::optional<kanjicode::PageCharset> BodyCharset;
bool StrictHttp = false;
bool ResultRaw = false;
std::string ProxyAuthorization;
bool HeadOnly = false;
std::optional<std::string> RequestBody;
std::string SentRequest;
TReplyFault ReplyFault = rfNone;
std::string TlsFailureDetail;
bool KeepBody = false;
std::string ReceivedBody;
TInternalLodrix* CurrentTransfer = nullptr;
namespace {
std::optional<ReplyOptions> NextReplyOptions;
ReplySink* NextReplySink = nullptr;
std::uint64_t ReplacedCharacters = 0;
// The most bytes taken from the socket at once into a pipeline: its stages hold a few.
constexpr std::size_t kMostPiece = 256 * 1024;
} // namespace

const std::string_view FetchTextsUtf8[ftCount] = {
    "エラーコード : ",
    "予期しないエラーメッセージが発生しました。",
    "サーバーに送信要求しようとしたときエラーが発生しました。",
    "サーバーからのデータ転送中にエラーが発生しました。",
    "サーバーに接続できませんでした。",
    "サーバーとの接続を切断中にエラーが発生しました。",
    "サーバーに接続を拒否されました。",
    "時間内にサーバーが見つかりませんでした。",
    "時間内にサーバーに接続できませんでした。",
    "時間内にサーバーからのデータ転送が開始されませんでした。",
    "時間内にサーバーからデータ転送が行われなくなりました。",
    "<HR><H3>転送が中断されました!</H3>",
    "URLに改行またはNUL文字が含まれているため、要求を送信できません。",
    "URLのユーザー情報（ユーザー名やパスワード）には対応していません。",
    "ページが上限の%1バイトを超えたため、受信を打ち切りました。",
    "応答ヘッダが上限の%1バイトを超えたため、受信を打ち切りました。",
    "メモリが足りないため、受信を打ち切りました。",
    "対応していないスキームです（http と https のみ対応しています）。",
    "プロキシがトンネル（CONNECT）を拒否しました：",
    "プロキシがトンネル（CONNECT）の応答を返しませんでした。",
    "サーバーとのTLSハンドシェイクに失敗しました。",
    "サーバーの証明書の名前が接続先と一致しません。",
    "サーバーの証明書の有効期限が切れています。",
    "サーバーの証明書はまだ有効になっていません。",
    "サーバーの証明書の発行者を確認できません。",
    "サーバーの証明書は自己署名です。",
    "TLSの検証または通信に失敗しました。",
};

namespace {

using platform::TCustomWinSocket;

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// Indexed by the state's number plus 1.
constexpr std::string_view kStateCaptionsUtf8[] = {
    "エラーが発生しました",   // fsFailed
    "接続していません",       // fsIdle
    "ホストを探しています",   // fsLookup
    "ホストに接続しています", // fsConnecting
    "ホストに接続しました",   // fsRequestSent
    "データを受信しています", // fsReceiving
    "切断されました",         // fsDone
};

constexpr std::string_view kUserAgent = "User-Agent: Mozilla/4.73 [ja] (Windows NT 5.0; U)";

// The buffer is sized up front from the announced length, up to this much; more than
// that grows as it arrives.
constexpr std::int64_t kMostReserved = std::int64_t{512} << 20;

std::int64_t BodyBytes = 0;

// A text of a UTF-8 table in Shift_JIS; the whole table is converted on first use.
template <const auto& table> const std::string& SjisOf(std::size_t index) {
    static const auto sjis = [] {
        std::array<std::string, std::size(table)> out;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = platform::Utf8ToSjis(table[i]);
        return out;
    }();
    return sjis[index];
}

// Every change of FetchState goes through here.
void SetFetchState(std::int32_t state) {
    FetchState = state;
}

int Milliseconds(std::int32_t seconds) {
    const std::int64_t ms = std::int64_t{seconds} * 1000;
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<int>::max()));
}

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Space, the controls and every byte from 0x7F on would end or garble the request line;
// '%' stays as it is, so that escapes already in the URL are sent unchanged.
std::string EncodeForRequestLine(std::string_view text) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

// The address inside "[...]" when that is all the text holds and it is an IPv6 literal:
// the socket takes the literal without a lookup, and brackets would be looked up as a name.
std::optional<std::string> BracketedIpv6(std::string_view text) {
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    std::string address(text.substr(1, text.size() - 2));
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1) return std::nullopt;
    return address;
}

// A port that is no number, or none at all, leaves the scheme's default; by the strict
// rules only none at all does, and anything but a port is refused.
void ReadPort(std::string_view text, Target& target) {
    if (StrictHttp) {
        if (text.empty()) return;
        const std::optional<std::int32_t> port = StrictPort(text);
        if (!port)
            throw EUrlRefused("invalid port " + Quoted(text) +
                              " in the URL: a number from 1 to 65535 expected");
        target.port = *port;
        return;
    }
    try {
        target.port = platform::StrToInt(text);
    } catch (const platform::EConvertError&) {
    }
}

// The host, Host header and port of a URL's authority. A port that is no number, or none
// after the colon, leaves the scheme's default.
void SplitAuthority(std::string_view authority, Target& target) {
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close != std::string_view::npos) {
            const std::string_view bracketed = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            std::optional<std::string> address = BracketedIpv6(bracketed);
            if (address && (after.empty() || after.front() == ':')) {
                target.host = std::move(*address);
                target.hostHeader = bracketed;
                if (!after.empty()) ReadPort(after.substr(1), target);
                return;
            }
        }
    }
    // Anything else splits at the first colon, brackets or not.
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        ReadPort(authority.substr(colon + 1), target);
        authority = authority.substr(0, colon);
    }
    target.host = authority;
    target.hostHeader = authority;
}

// Line ends normalised where the text lies. A page whose line ends are already CR LF,
// as they usually are, is never copied, however many MB it holds.
// room: bytes the caller will append, kept free so that appending copies nothing.
void NormalizeLineEnds(std::string& bytes, std::size_t room) {
    if (!platform::HasNormalLineEnds(bytes)) platform::NormalizeLineEndsInPlace(bytes, room);
}

// The header block: line ends normalised, then Shift_JIS.
std::string DecodeHeader(std::string bytes) {
    NormalizeLineEnds(bytes, 0);
    return kanjicode::ConvertToSjis(std::move(bytes));
}

// Whether a body may be UTF-16, by its byte order mark or by the label utf16Label says
// the header gave: its line ends can be made CR LF only once it is decoded, as a pass over
// its bytes would break its pairs.
bool MaybeUtf16(std::string_view body, bool utf16Label) {
    return utf16Label || body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF");
}

bool HasUtf16Label(std::string_view contentType) {
    // With no body to outweigh it, a label is all that decides.
    const kanjicode::PageCharset label = kanjicode::DecidePageCharset({}, contentType);
    return label.source == kanjicode::CharsetSource::Header &&
           (label.code == kanjicode::jcUtf16Le || label.code == kanjicode::jcUtf16Be);
}

// The body: line ends normalised, its charset decided (BodyCharset), then the text in the
// result's form. A page in a kanji code is converted where it lies, as JIS and EUC-JP
// only shrink in Shift_JIS; its charset label counts only where the guess left the code
// open. A UTF-8 page goes to Shift_JIS in the Windows-31J repertoire, each character
// Shift_JIS cannot hold as an HTML reference, so that nothing is lost; so does a UTF-16
// page, decoded before its line ends are made CR LF.
// normalFrom: where the line ends stop being CR LF already (npos: nowhere known).
std::string DecodeBody(std::string bytes, std::size_t normalFrom, std::size_t room = 0) {
    const std::string type = GetHeaderField("Content-Type").value_or("");
    if (MaybeUtf16(bytes, HasUtf16Label(type))) {
        const kanjicode::PageCharset charset = kanjicode::DecidePageCharset(bytes, type);
        if (charset.code == kanjicode::jcUtf16Le || charset.code == kanjicode::jcUtf16Be) {
            BodyCharset = charset;
            std::string text = BodyToUtf8(std::move(bytes), charset.code);
            NormalizeLineEnds(text, room);
            if (ResultInUtf8) return text;
            return kanjicode::Utf8ToSjis(text, kanjicode::Unmappable::Reference).text;
        }
        normalFrom = std::string::npos; // left for now, as it arrived
    }
    // Done as it arrived, unless the end is still to be made a line end.
    if (normalFrom != bytes.size() || (!bytes.empty() && bytes.back() != '\n'))
        NormalizeLineEnds(bytes, room);
    const kanjicode::PageCharset charset = kanjicode::DecidePageCharset(bytes, type);
    BodyCharset = charset;
    if (ResultInUtf8) return BodyToUtf8(std::move(bytes), charset.code);
    if (charset.code == kanjicode::jcUtf8) {
        if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3); // the mark, not the text
        return kanjicode::Utf8ToSjis(bytes, kanjicode::Unmappable::Reference).text;
    }
    // The decision's code is the guess's, or a label's or the tie-breaker's where the guess
    // left the code open: the text is not guessed again.
    return kanjicode::ConvertToSjis(std::move(bytes), charset.code);
}

// The interruption note in the result's form.
std::string_view InterruptionNote() {
    return ResultInUtf8 ? FetchTextsUtf8[ftInterrupted]
                        : std::string_view(FetchText(ftInterrupted));
}

// What the interruption note and its line end take after a page, in the longer of its
// two forms.
std::size_t NoteRoom() {
    return FetchTextsUtf8[ftInterrupted].size() + kCrLf.size();
}

// The extra header lines as sent, and whether the built-in Host line goes before them.
struct ExtraLines {
    std::string lines;
    bool builtInHost = true;
};

// By the strict rules a Host line of the user's replaces the built-in one, and "Host:"
// with no value takes it away and is not sent itself.
ExtraLines WithUserHost(std::string_view headers) {
    ExtraLines out;
    while (!headers.empty()) {
        const std::size_t end = std::min(headers.find(kCrLf), headers.size());
        const std::string_view line = headers.substr(0, end);
        headers.remove_prefix(std::min(end + kCrLf.size(), headers.size()));
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && UpperAscii(line.substr(0, colon)) == "HOST") {
            out.builtInHost = false;
            if (line.substr(colon + 1).find_first_not_of(" \t") == std::string_view::npos) continue;
        }
        out.lines += line;
        out.lines += kCrLf;
    }
    return out;
}

// Whether the URL's authority (after any "scheme://", up to the path, query or
// fragment) holds a user name or password.
bool HasUserInfo(std::string_view url) {
    if (const std::size_t scheme = SchemeLength(url); scheme > 0) url.remove_prefix(scheme + 3);
    const std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    return authority.find('@') != std::string_view::npos;
}

} // namespace

TInternalLodrix::TInternalLodrix()
    : FSocket(std::make_unique<platform::TClientSocket>()),
      FBuffer(std::make_unique<platform::TMemoryStream>()),
      FTimer(std::make_unique<platform::TTimer>()) {
    FSocket->ClientType = platform::ctNonBlocking;
    FSocket->OnLookup = [this](TCustomWinSocket& s) { Guarded([&] { SocketLookup(s); }); };
    FSocket->OnConnecting = [this](TCustomWinSocket& s) { Guarded([&] { SocketConnecting(s); }); };
    FSocket->OnConnect = [this](TCustomWinSocket& s) { Guarded([&] { SocketConnect(s); }); };
    FSocket->OnRead = [this](TCustomWinSocket& s) { Guarded([&] { SocketRead(s); }); };
    FSocket->OnDisconnect = [this](TCustomWinSocket& s) { Guarded([&] { SocketDisconnect(s); }); };
    FSocket->OnError = [this](TCustomWinSocket& s, platform::TErrorEvent e, int& code) {
        Guarded([&] { SocketError(s, e, code); });
    };
    FTimer->SetEnabled(false);
    FTimer->SetInterval(Milliseconds(ConnectTimeout));
    FTimer->OnTimer = [this] { Guarded([&] { TimerExpired(); }); };
    SetFetchState(fsIdle);
    ReceivedBytes = 0;
    BodyBytes = 0;
}

void TInternalLodrix::Guarded(const std::function<void()>& handler) {
    std::string message;
    try {
        handler();
        return;
    } catch (const ETvLodrix&) {
        throw; // the handler has ended the transfer itself
    } catch (const std::bad_alloc&) {
        message = FetchText(ftOutOfMemory);
    } catch (const std::exception& e) {
        message = e.what();
    }
    FTimer->SetEnabled(false);
    FAborted = true;
    SetFetchState(fsFailed);
    RaiseFetchError(message);
}

TInternalLodrix::~TInternalLodrix() {
    FTimer.reset();
    FSocket.reset(); // closes a live connection and ends a pending lookup, without events
    FBuffer.reset();
}

std::string TInternalLodrix::Fetch() {
    FSocket->Host = FHost;
    FSocket->Port = FPort;
    FSocket->Secure = FSecure;
    FSocket->ServerName = FServerName;
    FSocket->Tunnel = FTunnel;
    FSocket->TunnelHeaders =
        ProxyAuthorization.empty() ? "" : "Proxy-Authorization: " + ProxyAuthorization + "\r\n";
    FSocket->CaFile = CaFile;
    FSocket->VerifyPeer = VerifyPeer;
    FResult.clear();
    FAborted = false;
    FInterrupted = false;
    if (ResultRaw) FNormalFrom = std::string::npos; // the bytes stay as they came
    FSocket->SetActive(true); // delivers OnLookup; an error here leaves Fetch as it is
    // Whatever ends the wait, the socket is closed and the result handed over.
    struct CloseAtEnd {
        platform::TClientSocket& socket;
        ~CloseAtEnd() { socket.SetActive(false); }
    } closeAtEnd{*FSocket};
    while (FetchState != fsDone && !FAborted)
        platform::Application().WaitForMessages();
    if (FPipeline) {
        FinishStreamed();
        return {};
    }
    if (ResultRaw) {
        if (FetchState == fsDone || FInterrupted) FResult = FBuffer->TakeBytes();
    } else if (FetchState == fsDone) {
        FResult = DecodeBuffer();
    } else if (FInterrupted) {
        FResult = DecodeBody(FBuffer->TakeBytes(), FNormalFrom, NoteRoom());
        FResult += InterruptionNote();
        FResult += kCrLf;
    }
    return std::move(FResult); // the text goes to the caller; a page may be hundreds of MB
}

std::string TInternalLodrix::DecodeBuffer() {
    return DecodeBody(FBuffer->TakeBytes(), FNormalFrom);
}

void TInternalLodrix::SocketLookup(TCustomWinSocket&) {
    SetFetchState(fsLookup);
    FTimer->SetEnabled(true);
}

void TInternalLodrix::SocketConnecting(TCustomWinSocket&) {
    FTimer->SetEnabled(false);
    SetFetchState(fsConnecting);
    FTimer->SetEnabled(true);
}

void TInternalLodrix::SocketConnect(TCustomWinSocket& socket) {
    FTimer->SetEnabled(false);
    const char* method = HeadOnly ? "HEAD " : RequestBody ? "POST " : "GET ";
    std::string request = method + FRequestTarget + " HTTP/1.0\r\n";
    request += "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";
    request += "Accept-Language: ja\r\n";
    if (UpperAscii(ExtraHeaders).find("USER-AGENT") == std::string::npos) {
        request += kUserAgent;
        request += kCrLf;
    }
    const ExtraLines extra = StrictHttp ? WithUserHost(ExtraHeaders) : ExtraLines{ExtraHeaders};
    if (extra.builtInHost) request += "Host: " + FHostHeader + "\r\n";
    // To a proxy that reads the request; through a tunnel it went with CONNECT.
    if (!ProxyAuthorization.empty() && !ProxyHost.empty() && FTunnel.empty())
        request += "Proxy-Authorization: " + ProxyAuthorization + "\r\n";
    if (RequestBody) {
        // A Content-Type of the caller's own replaces the form's.
        if (std::string(kCrLf).append(UpperAscii(ExtraHeaders)).find("\r\nCONTENT-TYPE:") ==
            std::string::npos)
            request += "Content-Type: application/x-www-form-urlencoded\r\n";
        request += "Content-Length: " + std::to_string(RequestBody->size()) + "\r\n";
    }
    if (!extra.lines.empty()) {
        request += extra.lines;
        request += kHeaderEnd;
    } else {
        request += kCrLf;
    }
    SentRequest = request;
    if (RequestBody) request += *RequestBody;
    socket.SendText(request);
    FInHeader = true;
    SetFetchState(fsRequestSent);
    FTimer->SetInterval(Milliseconds(ResponseTimeout));
    FTimer->SetEnabled(true);
}

void TInternalLodrix::SocketRead(TCustomWinSocket& socket) {
    // The bytes go from the socket straight into the buffer: a page may be hundreds of
    // MB, and a copy of it in between costs as much as the read itself.
    const auto waiting = static_cast<std::size_t>(socket.ReceiveLength());
    ReceiveChunk(waiting,
                 [&socket](char* room, std::size_t most) { return socket.ReceiveBuf(room, most); });
}

void TInternalLodrix::ReceiveData(std::string_view data) {
    // Past a limit, room holds only what the limit lets in.
    ReceiveChunk(data.size(), [data](char* room, std::size_t most) {
        const std::size_t count = std::min(most, data.size());
        std::copy_n(data.begin(), count, room);
        return count;
    });
}

template <class Fill> void TInternalLodrix::ReceiveChunk(std::size_t most, Fill fill) {
    if (FPipeline) {
        ReceiveStreamed(most, fill);
        return;
    }
    FTimer->SetEnabled(false);
    // Never more than the limit is stored: bytes waiting beyond it mean it is passed.
    const std::int64_t limit = MaxPageSize > 0 ? MaxPageSize : kDefaultMaxPageSize;
    const auto left = static_cast<std::size_t>(std::max<std::int64_t>(limit - FTotal, 0));
    bool passed = most > left;
    std::size_t take = std::min(most, left);
    bool whole = false; // the body reaches its Content-Length with this chunk
    if (!FInHeader && FBodyEnd >= 0) {
        const auto rest = static_cast<std::size_t>(std::max<std::int64_t>(FBodyEnd - BodyBytes, 0));
        if (rest <= take) {
            take = rest;
            passed = false;
            whole = true;
        }
    }
    const auto before = static_cast<std::size_t>(FBuffer->Size());
    // Grown by doubling, but never past what the limit lets the buffer hold and the
    // note after it: a page cut at the limit then takes the note without a copy.
    if (before + take > FBuffer->Capacity()) {
        const std::size_t ceiling = before + left + NoteRoom();
        FBuffer->Reserve(std::min(std::max(2 * FBuffer->Capacity(), before + take), ceiling));
    }
    const std::size_t count = FBuffer->WriteWith(take, fill);
    FTotal += static_cast<std::int64_t>(count);
    if (FInHeader) {
        // Anything but "HTTP/" at the start is no status line, however it goes on.
        constexpr std::string_view kVersion = "HTTP/";
        if (StrictHttp && !kVersion.starts_with(FBuffer->Bytes().substr(0, kVersion.size())))
            StopForFault(rfNotHttp, "not an HTTP reply");
        if (std::optional<std::string> header =
                TakeHeaderBlock(*FBuffer, before, static_cast<std::size_t>(kMaxHeaderBlock))) {
            ReceivedHeader = *header;
            ResponseHeader = DecodeHeader(std::move(*header));
            FInHeader = false;
            FUtf16Label = HasUtf16Label(GetHeaderField("Content-Type").value_or(""));
            if (StrictHttp) JudgeHeader();
            ReserveForBody();
            BodyBytes = FBuffer->Size();
            whole = FBodyEnd >= 0 && BodyBytes >= FBodyEnd;
            if (KeepBody) ReceivedBody = FBuffer->Bytes();
            NormalizeArrived();
        }
    } else {
        BodyBytes += static_cast<std::int64_t>(count); // as received, line ends and all
        if (KeepBody) ReceivedBody += FBuffer->Bytes().substr(before, count);
        NormalizeArrived();
    }
    SetFetchState(fsReceiving);
    // A 32-bit count, wrapping past 2 GiB rather than overflowing.
    ReceivedBytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(ReceivedBytes) +
                                              static_cast<std::uint32_t>(count));
    if (FInHeader && FBuffer->Size() > kMaxHeaderBlock)
        StopAtLimit(ftHeaderTooLarge, kMaxHeaderBlock);
    if (passed) StopAtLimit(ftTooLarge, limit);
    if (whole) {
        EndAtLength();
        return;
    }
    FTimer->SetEnabled(true);
}

template <class Fill> void TInternalLodrix::ReceiveStreamed(std::size_t most, Fill fill) {
    FTimer->SetEnabled(false);
    bool ended = false;
    // Sized once: growing a string again fills the new bytes first.
    if (FPiece.size() != kMostPiece) FPiece.resize(kMostPiece);
    while (most > 0 && !ended) {
        const std::size_t count = fill(FPiece.data(), std::min(most, kMostPiece));
        if (count == 0) break;
        most -= std::min(most, count);
        FTotal += static_cast<std::int64_t>(count);
        ReceivedBytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(ReceivedBytes) +
                                                  static_cast<std::uint32_t>(count));
        SetFetchState(fsReceiving);
        const bool hadHeader = FPipeline->HeaderDone();
        try {
            ended = FPipeline->Put(std::string_view(FPiece).substr(0, count));
        } catch (const EReplyRefused& e) {
            StopForFault(e.LengthFault() ? rfBadLength : rfNotHttp, e.what());
        } catch (const EBodyTooLarge&) {
            StopAtLimit(ftTooLarge, FPipeline->MaxSize());
        } catch (const EChunkedBody& e) {
            StopForFault(rfBadBody, e.what());
        } catch (const EContentDecoding& e) {
            StopForFault(rfBadBody, e.what());
        }
        if (!hadHeader && FPipeline->HeaderDone()) {
            ReceivedHeader = FPipeline->Header();
            ResponseHeader = DecodeHeader(ReceivedHeader);
        }
        BodyBytes = FPipeline->WireBodyBytes();
        if (FPipeline->HeaderTooLarge()) StopAtLimit(ftHeaderTooLarge, kMaxHeaderBlock);
        // The sink may have closed the connection (AbortFetch): nothing more is read.
        if (FetchState == fsDone || FAborted) return;
    }
    if (ended) {
        EndAtLength();
        return;
    }
    FTimer->SetEnabled(true);
}

void TInternalLodrix::FinishStreamed() {
    const bool whole = FetchState == fsDone;
    try {
        FPipeline->Finish();
    } catch (const std::exception& e) {
        // After a failure its message has been shown: the rest is handed on as it is.
        if (whole) {
            ReplyFault = dynamic_cast<const EReplyRefused*>(&e) != nullptr ? rfNotHttp : rfBadBody;
            SetFetchState(fsFailed);
            platform::Application().GetErrorBox().Show(e.what());
        }
    }
    BodyCharset = FPipeline->Charset();
    ReplacedCharacters = FPipeline->Replaced();
}

void TInternalLodrix::JudgeHeader() {
    std::string_view status(ReceivedHeader);
    status = status.substr(0, status.find('\n'));
    if (status.ends_with('\r')) status.remove_suffix(1);
    if (platform::HttpStatusCode(status) < 0) StopForFault(rfNotHttp, "not an HTTP reply");
    const ContentLength length = ContentLengthOf(ReceivedHeader);
    if (length.kind == ContentLength::Invalid)
        StopForFault(rfBadLength, "invalid Content-Length '" + length.text + "'");
    if (length.kind == ContentLength::Conflicting)
        StopForFault(rfBadLength, "conflicting Content-Length values ('" + length.text + "')");
    if (HeadOnly) {
        FBodyEnd = 0; // a reply to HEAD has no body, whatever its length says
        FBuffer->SetSize(0);
        return;
    }
    if (length.kind != ContentLength::Valid) return;
    FBodyEnd = length.value;
    // What came with the header block past the length is no part of the page.
    if (FBuffer->Size() > FBodyEnd) FBuffer->SetSize(FBodyEnd);
}

void TInternalLodrix::EndAtLength() {
    FTimer->SetEnabled(false);
    FSocket->SetActive(false); // delivers OnDisconnect at once
    SetFetchState(fsDone);
}

void TInternalLodrix::StopForFault(TReplyFault fault, const std::string& message) {
    FTimer->SetEnabled(false);
    ReplyFault = fault;
    FAborted = true;
    FSocket->SetActive(false);
    SetFetchState(fsFailed);
    RaiseFetchError(message);
}

void TInternalLodrix::StopAtLimit(TFetchText text, std::int64_t limit) {
    FTimer->SetEnabled(false);
    FInterrupted = true;
    FAborted = true;
    FSocket->SetActive(false); // delivers OnDisconnect at once
    SetFetchState(fsFailed);
    std::string message = FetchText(text);
    // '%' is never the second byte of a Shift_JIS character.
    message.replace(message.find("%1"), 2, std::to_string(limit));
    RaiseFetchError(message);
}

void TInternalLodrix::NormalizeArrived() {
    if (FNormalFrom == std::string::npos) return;
    if (MaybeUtf16(FBuffer->Bytes(), FUtf16Label)) {
        FNormalFrom = std::string::npos; // after decoding, at the end
        return;
    }
    std::string bytes = FBuffer->TakeBytes();
    FNormalFrom = platform::NormalizeLineEndsFrom(bytes, FNormalFrom);
    FBuffer->Adopt(std::move(bytes));
}

void TInternalLodrix::ReserveForBody() {
    try {
        const std::int32_t announced = GetContentLength();
        // With room for line ends made CR LF where they lie, in pages whose lines average
        // four bytes or more, and for the note: capacity never touched costs nothing.
        if (announced > 0)
            FBuffer->Reserve(
                static_cast<std::size_t>(
                    std::min({std::int64_t{announced}, kMostReserved, MaxPageSize}) * 5 / 4) +
                NoteRoom());
    } catch (const platform::EConvertError&) {
        // No length to size the buffer by; the window reports it, not the transfer.
    }
}

void TInternalLodrix::SocketDisconnect(TCustomWinSocket&) {
    FTimer->SetEnabled(false);
    SetFetchState(fsDone);
}

void TInternalLodrix::SocketError(TCustomWinSocket& socket, platform::TErrorEvent errorEvent,
                                  int& errorCode) {
    FTimer->SetEnabled(false);
    std::string message = FetchText(ftErrorCode);
    message += std::to_string(errorCode);
    message += kCrLf;
    if (errorEvent >= platform::eeGeneral && errorEvent <= platform::eeAccept) {
        message += FetchText(static_cast<TFetchText>(int{ftErrorGeneral} + int{errorEvent}));
    } else if (errorEvent == platform::eeTls) {
        const platform::TTlsFailure failure = socket.TlsFailure();
        TlsFailureDetail = socket.TlsFailureText();
        message += FetchText(failure >= platform::tfHandshake && failure <= platform::tfOther
                                 ? static_cast<TFetchText>(int{ftTlsHandshake} + int{failure} -
                                                           int{platform::tfHandshake})
                                 : ftTlsOther);
    } else if (errorEvent == platform::eeTunnel) {
        // The status line is ASCII, which Shift_JIS shares.
        const std::string status = socket.TunnelStatus();
        message += FetchText(status.empty() ? ftTunnelFailed : ftTunnelRefused);
        message += status;
    }
    FAborted = true;
    SetFetchState(fsFailed);
    RaiseFetchError(message);
}

void TInternalLodrix::TimerExpired() {
    std::string message;
    if (FetchState >= fsLookup && FetchState <= fsReceiving)
        message = FetchText(static_cast<TFetchText>(ftTimeoutLookup + FetchState - fsLookup));
    Stop(message);
}

void TInternalLodrix::Stop(const std::string& message) {
    FTimer->SetEnabled(false);
    FInterrupted = FetchState == fsReceiving;
    FAborted = true;
    AbortFetch();
    SetFetchState(fsFailed);
    RaiseFetchError(message);
}

std::optional<std::string> TakeHeaderBlock(platform::TMemoryStream& buffer, std::size_t from,
                                           std::size_t most) {
    const std::optional<std::size_t> found =
        HeaderBlockEnd(buffer.Bytes(), from, HeaderEnd::CrLfOnly);
    if (!found || *found > most) return std::nullopt;
    const std::size_t end = *found;
    std::string all = buffer.TakeBytes();
    buffer.Write(std::string_view(all).substr(end));
    all.resize(end);
    return all;
}

const std::string& StateCaption(std::int32_t state) {
    static const std::string none;
    if (state < fsFailed || state > fsDone) return none;
    return SjisOf<kStateCaptionsUtf8>(static_cast<std::size_t>(state - fsFailed));
}

const std::string& FetchText(TFetchText text) {
    return SjisOf<FetchTextsUtf8>(static_cast<std::size_t>(text));
}

std::int32_t GetFetchState() {
    return FetchState;
}

std::int32_t GetReceivedBytes() {
    return ReceivedBytes;
}

void SetProxy(const std::string& host, std::int32_t port) {
    ProxyHost = host;
    ProxyPort = port;
}

void SetExtraHeaders(const std::string& text) {
    ExtraHeaders = text;
}

void SetTlsOptions(const std::string& caFile, bool verifyPeer) {
    CaFile = caFile;
    VerifyPeer = verifyPeer;
}

void SetResultInUtf8(bool utf8) {
    ResultInUtf8 = utf8;
}

void SetStrictHttp(bool strict) {
    StrictHttp = strict;
}

void SetResultRaw(bool raw) {
    ResultRaw = raw;
}

void SetProxyAuthorization(const std::string& value) {
    ProxyAuthorization = value;
}

void SetHeadOnly(bool head) {
    HeadOnly = head;
}

void SetRequestBody(std::optional<std::string> body) {
    RequestBody = std::move(body);
}

void SetReplySink(const ReplyOptions& options, ReplySink* sink) {
    NextReplyOptions = options;
    NextReplySink = sink;
}

std::uint64_t GetReplacedCharacters() {
    return ReplacedCharacters;
}

void SetKeepBody(bool keep) {
    KeepBody = keep;
}

void SetMaxPageSize(std::int64_t bytes) {
    MaxPageSize = bytes > 0 ? bytes : kDefaultMaxPageSize;
}

std::int64_t GetBodyBytes() {
    return BodyBytes;
}

void AbortFetch() {
    if (CurrentTransfer != nullptr) CurrentTransfer->FSocket->SetActive(false);
}

void StopFetch(const std::string& message) {
    if (CurrentTransfer != nullptr) CurrentTransfer->Stop(message);
}

void RaiseFetchError(const std::string& message) {
    throw ETvLodrix(message);
}

Target TargetFor(const std::string& url) {
    Target target;
    std::string_view rest = url;
    if (const std::size_t scheme = SchemeLength(url); scheme != 0) {
        const std::string name = UpperAscii(rest.substr(0, scheme));
        if (name == "HTTPS")
            target.secure = true;
        else if (name != "HTTP")
            RaiseFetchError(FetchText(ftUnknownScheme));
        rest.remove_prefix(scheme + 3);
    }
    // The fragment is for the reader's side; servers are never shown it.
    const std::size_t hash = rest.find('#');
    const std::string_view whole = std::string_view(url).substr(
        0, hash == std::string_view::npos ? url.size() : url.size() - rest.size() + hash);
    rest = rest.substr(0, hash);
    const std::size_t slash = rest.find('/');
    const auto toProxy = [&target] {
        target.host =
            BracketedIpv6(ProxyHost).value_or(StrictHttp ? WireHost(ProxyHost) : ProxyHost);
        target.port = ProxyPort == 0 ? 80 : ProxyPort;
    };
    if (StrictHttp) {
        const std::string path =
            slash == std::string_view::npos ? "/" : EncodeForRequestLine(rest.substr(slash));
        const std::int32_t schemePort = target.secure ? 443 : 80;
        target.port = schemePort;
        SplitAuthority(rest.substr(0, slash), target);
        const bool literal = BracketedIpv6(target.hostHeader).has_value();
        if (!literal) target.host = WireHost(target.host);
        const std::string name = literal ? target.hostHeader : target.host;
        const std::string authority = name + ':' + std::to_string(target.port);
        target.hostHeader = target.port == schemePort ? name : authority;
        target.serverName = target.host;
        target.requestTarget = path;
        if (!ProxyHost.empty()) {
            if (target.secure)
                target.tunnel = authority;
            else
                target.requestTarget = "http://" + target.hostHeader + path;
            toProxy();
        }
        return target;
    }
    if (!ProxyHost.empty() && !target.secure) {
        toProxy();
        target.hostHeader = rest.substr(0, slash);
        target.requestTarget = EncodeForRequestLine(whole);
        return target;
    }
    target.requestTarget =
        slash == std::string_view::npos ? "/" : EncodeForRequestLine(rest.substr(slash));
    target.port = target.secure ? 443 : 80;
    SplitAuthority(rest.substr(0, slash), target);
    target.serverName = target.host;
    if (!ProxyHost.empty()) {
        // A tunnel rather than a request to the proxy, which would see the page in the clear.
        target.tunnel = target.hostHeader + ':' + std::to_string(target.port);
        toProxy();
    }
    return target;
}

Target CheckedTarget(const std::string& url) {
    // Line ends or a 0x00 in the URL would end the request line early and add header
    // lines of the URL's making.
    if (url.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        RaiseFetchError(FetchText(ftBadUrl));
    // A user name would be looked up as the host, and a password sent in the clear.
    if (HasUserInfo(url)) RaiseFetchError(FetchText(ftUserInfo));
    return TargetFor(url);
}

std::string BodyToUtf8(std::string bytes, int code) {
    if (code == kanjicode::jcUtf8) {
        if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3); // the mark, not the text
        return kanjicode::ToUtf8(bytes, code);                    // invalid sequences as U+FFFD
    }
    if (code == kanjicode::jcUtf16Le || code == kanjicode::jcUtf16Be) {
        std::string text = kanjicode::ToUtf8(bytes, code);
        if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3); // the mark, read as U+FEFF
        return text;
    }
    const bool open = code <= kanjicode::jcBinary || code == kanjicode::jcEucOrSjis;
    return kanjicode::ToUtf8(bytes, open ? kanjicode::jcSjis : code);
}

std::string HttpGet(const std::string& url) {
    SetFetchState(fsIdle);
    ReceivedBytes = 0;
    BodyBytes = 0;
    ResponseHeader.clear();
    ReceivedHeader.clear();
    BodyCharset.reset();
    ReplyFault = rfNone;
    TlsFailureDetail.clear();
    SentRequest.clear();
    ReceivedBody.clear();
    ReplacedCharacters = 0;
    std::string result;
    // Each call owns its own transfer, also when one call runs inside another's wait.
    auto transfer = std::make_unique<TInternalLodrix>();
    CurrentTransfer = transfer.get();
    struct Cleanup {
        ~Cleanup() {
            CurrentTransfer = nullptr;
            ProxyPort = 0;
            ProxyHost.clear();
            ExtraHeaders.clear();
            CaFile.clear();
            VerifyPeer = true;
            ConnectTimeout = 120;
            ResponseTimeout = 120;
            MaxPageSize = kDefaultMaxPageSize;
            ResultInUtf8 = false;
            StrictHttp = false;
            ResultRaw = false;
            ProxyAuthorization.clear();
            HeadOnly = false;
            RequestBody.reset();
            KeepBody = false;
            NextReplyOptions.reset();
            NextReplySink = nullptr;
        }
    } cleanup;
    if (NextReplySink != nullptr) {
        ReplyOptions options = *NextReplyOptions;
        options.head = HeadOnly;
        transfer->FPipeline = std::make_unique<ReplyPipeline>(options, *NextReplySink);
    }
    const Target target = CheckedTarget(url);
    transfer->FHost = target.host;
    transfer->FHostHeader = target.hostHeader;
    transfer->FPort = target.port;
    transfer->FRequestTarget = target.requestTarget;
    transfer->FSecure = target.secure;
    transfer->FTunnel = target.tunnel;
    transfer->FServerName = target.serverName;
    result = transfer->Fetch();
    return result;
}

namespace {

std::int32_t ParseContentLength(const std::string& header) {
    platform::TStringList lines;
    lines.SetText(header);
    constexpr std::string_view kName = "Content-Length";
    for (std::size_t i = 0; i < lines.Count(); ++i) {
        const std::string_view line = lines[i];
        if (line.find(kName) == std::string_view::npos) continue;
        std::string_view value;
        if (const std::size_t at = line.find("Content-Length:"); at != std::string_view::npos)
            value = line.substr(at + kName.size() + 1);
        else
            value = line.substr(std::min<std::size_t>(line.size(), 14));
        auto control = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
        while (!value.empty() && control(value.front()))
            value.remove_prefix(1);
        while (!value.empty() && control(value.back()))
            value.remove_suffix(1);
        return platform::StrToInt(value);
    }
    return 0;
}

// The last header block parsed and what it gave: the window asks on every tick, and a
// header block may be a MiB long.
struct ParsedLength {
    std::string header;
    std::int32_t value = 0;
    std::exception_ptr error;
};
std::optional<ParsedLength> lastParsed;

} // namespace

std::int32_t GetStatusCode() {
    return std::max(StatusCodeOf(ReceivedHeader), 0);
}

std::optional<std::string> GetHeaderField(std::string_view name) {
    return FieldOf(ReceivedHeader, name);
}

std::int32_t GetContentLength() {
    if (!lastParsed || lastParsed->header != ResponseHeader) {
        ParsedLength parsed{ResponseHeader, 0, nullptr};
        try {
            parsed.value = ParseContentLength(ResponseHeader);
        } catch (const platform::EConvertError&) {
            parsed.error = std::current_exception();
        }
        lastParsed = std::move(parsed);
    }
    if (lastParsed->error) std::rethrow_exception(lastParsed->error);
    return lastParsed->value;
}

} // namespace Torvane
