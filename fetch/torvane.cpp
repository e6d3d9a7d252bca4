#include "fetch/torvane.h"

#include "encoding/kanjicode.h"
#include "platform/application.h"
#include "platform/linelist.h"
#include "platform/strtoint.h"

#include <algorithm>
#include <limits>

namespace Torvane {

std::int32_t FetchState = fsIdle;
std::int32_t ReceivedBytes = 0;
std::string ProxyHost;
std::int32_t ProxyPort = 0;
std::string ExtraHeaders;
std::string ResponseHeader;
std::int32_t ConnectTimeout = 120;
std::int32_t ResponseTimeout = 120;
TInternalLodrix* CurrentTransfer = nullptr;

namespace {

using platform::TCustomWinSocket;

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// The messages, in Shift_JIS.
// エラーコード :
constexpr std::string_view kErrorCode = "\x83G\x83\x89\x81[\x83R\x81[\x83h : ";
// The text for each error kind, 0 to 5.
constexpr std::string_view kErrorTexts[] = {
    // 予期しないエラーメッセージが発生しました。
    "\x97\x5C\x8A\xFA\x82\xB5\x82\xC8\x82\xA2\x83G\x83\x89\x81[\x83\x81\x83"
    "b\x83Z\x81[\x83W\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "B",
    // サーバーに送信要求しようとしたときエラーが発生しました。
    "\x83T\x81[\x83o\x81[\x82\xC9\x91\x97\x90M\x97v\x8B\x81\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82"
    "\xB5\x82\xBD\x82\xC6\x82\xAB\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82"
    "\xB5\x82\xBD\x81"
    "B",
    // サーバーからのデータ転送中にエラーが発生しました。
    "\x83T\x81[\x83o\x81[\x82\xA9\x82\xE7\x82\xCC\x83"
    "f\x81[\x83^\x93]\x91\x97\x92\x86\x82\xC9\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5"
    "\x82\xDC\x82\xB5\x82\xBD\x81"
    "B",
    // サーバーに接続できませんでした。
    "\x83T\x81[\x83o\x81[\x82\xC9\x90\xDA\x91\xB1\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
    "\x82\xB5\x82\xBD\x81"
    "B",
    // サーバーとの接続を切断中にエラーが発生しました。
    "\x83T\x81[\x83o\x81[\x82\xC6\x82\xCC\x90\xDA\x91\xB1\x82\xF0\x90\xD8\x92"
    "f\x92\x86\x82\xC9\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD"
    "\x81"
    "B",
    // サーバーに接続を拒否されました。
    "\x83T\x81[\x83o\x81[\x82\xC9\x90\xDA\x91\xB1\x82\xF0\x8B\x91\x94\xDB\x82\xB3\x82\xEA\x82\xDC"
    "\x82\xB5\x82\xBD\x81"
    "B",
};
// The timeout message for each state, 1 to 4.
constexpr std::string_view kTimeoutTexts[] = {
    // 時間内にサーバーが見つかりませんでした。
    "\x8E\x9E\x8A\xD4\x93\xE0\x82\xC9\x83T\x81[\x83o\x81[\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8"
    "\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B",
    // 時間内にサーバーに接続できませんでした。
    "\x8E\x9E\x8A\xD4\x93\xE0\x82\xC9\x83T\x81[\x83o\x81[\x82\xC9\x90\xDA\x91\xB1\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B",
    // 時間内にサーバーからのデータ転送が開始されませんでした。
    "\x8E\x9E\x8A\xD4\x93\xE0\x82\xC9\x83T\x81[\x83o\x81[\x82\xA9\x82\xE7\x82\xCC\x83"
    "f\x81[\x83^\x93]\x91\x97\x82\xAA\x8AJ\x8En\x82\xB3\x82\xEA\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
    "\x82\xB5\x82\xBD\x81"
    "B",
    // 時間内にサーバーからデータ転送が行われなくなりました。
    "\x8E\x9E\x8A\xD4\x93\xE0\x82\xC9\x83T\x81[\x83o\x81[\x82\xA9\x82\xE7\x83"
    "f\x81[\x83^\x93]\x91\x97\x82\xAA\x8Ds\x82\xED\x82\xEA\x82\xC8\x82\xAD\x82\xC8\x82\xE8\x82"
    "\xDC\x82\xB5\x82\xBD\x81"
    "B",
};
// <HR><H3>転送が中断されました!</H3>, after what arrived before a timeout.
constexpr std::string_view kInterruptedNote = "<HR><H3>\x93]\x91\x97\x82\xAA\x92\x86\x92"
                                              "f\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD!</H3>";
// URLに改行またはNUL文字が含まれているため、要求を送信できません。
constexpr std::string_view kBadUrl =
    "URL\x82\xC9\x89\xFC\x8Ds\x82\xDC\x82\xBD\x82\xCDNUL\x95\xB6\x8E\x9A\x82\xAA\x8A\xDC\x82\xDC"
    "\x82\xEA\x82\xC4\x82\xA2\x82\xE9\x82\xBD\x82\xDF\x81"
    "A\x97v\x8B\x81\x82\xF0\x91\x97\x90M\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81"
    "B";

constexpr std::string_view kUserAgent = "User-Agent: Mozilla/4.73 [ja] (Windows NT 5.0; U)";

// The buffer is sized up front from the announced length, up to this much; more than
// that grows as it arrives.
constexpr std::size_t kMostReserved = std::size_t{512} << 20;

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

// Line ends normalised, then Shift_JIS, converted where the text lies: JIS and EUC-JP
// only shrink in Shift_JIS. A page whose line ends are already CR LF, as they usually
// are, is never copied, however many MB it holds.
std::string Decode(std::string bytes) {
    if (!platform::HasNormalLineEnds(bytes)) bytes = platform::NormalizeLineEnds(bytes);
    return kanjicode::ConvertToSjis(std::move(bytes));
}

} // namespace

TInternalLodrix::TInternalLodrix()
    : FSocket(std::make_unique<platform::TClientSocket>()),
      FBuffer(std::make_unique<platform::TMemoryStream>()),
      FTimer(std::make_unique<platform::TTimer>()) {
    FSocket->ClientType = platform::ctNonBlocking;
    FSocket->OnLookup = [this](TCustomWinSocket& s) { SocketLookup(s); };
    FSocket->OnConnecting = [this](TCustomWinSocket& s) { SocketConnecting(s); };
    FSocket->OnConnect = [this](TCustomWinSocket& s) { SocketConnect(s); };
    FSocket->OnRead = [this](TCustomWinSocket& s) { SocketRead(s); };
    FSocket->OnDisconnect = [this](TCustomWinSocket& s) { SocketDisconnect(s); };
    FSocket->OnError = [this](TCustomWinSocket& s, platform::TErrorEvent e, int& code) {
        SocketError(s, e, code);
    };
    FTimer->SetEnabled(false);
    FTimer->SetInterval(Milliseconds(ConnectTimeout));
    FTimer->OnTimer = [this] { TimerExpired(); };
    FetchState = fsIdle;
    ReceivedBytes = 0;
}

TInternalLodrix::~TInternalLodrix() {
    FTimer.reset();
    FSocket.reset(); // closes a live connection and ends a pending lookup, without events
    FBuffer.reset();
}

std::string TInternalLodrix::Fetch() {
    FSocket->Host = FHost;
    FSocket->Port = FPort;
    FResult.clear();
    FAborted = false;
    FInterrupted = false;
    FSocket->SetActive(true); // delivers OnLookup; an error here leaves Fetch as it is
    // Whatever ends the wait, the socket is closed and the result handed over.
    struct CloseAtEnd {
        platform::TClientSocket& socket;
        ~CloseAtEnd() { socket.SetActive(false); }
    } closeAtEnd{*FSocket};
    while (FetchState != fsDone && !FAborted)
        platform::Application().WaitForMessages();
    if (FetchState == fsDone) {
        FResult = DecodeBuffer();
    } else if (FInterrupted) {
        FResult = DecodeBuffer();
        FResult += kInterruptedNote;
        FResult += kCrLf;
    }
    return std::move(FResult); // the text goes to the caller; a page may be hundreds of MB
}

std::string TInternalLodrix::DecodeBuffer() {
    return Decode(FBuffer->TakeBytes());
}

void TInternalLodrix::SocketLookup(TCustomWinSocket&) {
    FetchState = fsLookup;
    FTimer->SetEnabled(true);
}

void TInternalLodrix::SocketConnecting(TCustomWinSocket&) {
    FTimer->SetEnabled(false);
    FetchState = fsConnecting;
    FTimer->SetEnabled(true);
}

void TInternalLodrix::SocketConnect(TCustomWinSocket& socket) {
    FTimer->SetEnabled(false);
    std::string request = "GET " + FRequestTarget + " HTTP/1.0\r\n";
    request += "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";
    request += "Accept-Language: ja\r\n";
    if (UpperAscii(ExtraHeaders).find("USER-AGENT") == std::string::npos) {
        request += kUserAgent;
        request += kCrLf;
    }
    request += "Host: " + FHostHeader + "\r\n";
    if (!ExtraHeaders.empty()) {
        request += ExtraHeaders;
        request += kHeaderEnd;
    } else {
        request += kCrLf;
    }
    socket.SendText(request);
    FInHeader = true;
    FetchState = fsRequestSent;
    FTimer->SetInterval(Milliseconds(ResponseTimeout));
    FTimer->SetEnabled(true);
}

void TInternalLodrix::SocketRead(TCustomWinSocket& socket) {
    FTimer->SetEnabled(false);
    if (FInHeader) {
        ReceiveData(socket.ReceiveText());
        return;
    }
    // The body goes from the socket straight into the buffer: a page may be hundreds
    // of MB, and a copy of it in between costs as much as the read itself.
    const auto waiting = static_cast<std::size_t>(socket.ReceiveLength());
    Received(FBuffer->WriteWith(waiting, [&socket](char* room, std::size_t most) {
        return socket.ReceiveBuf(room, most);
    }));
}

void TInternalLodrix::ReceiveData(std::string_view data) {
    FTimer->SetEnabled(false);
    std::string_view rest = data;
    if (FInHeader) {
        // The end of the header block, wherever the chunks split it: the bytes already
        // in the buffer may hold its first three.
        const std::string_view held = FBuffer->Bytes();
        const std::size_t kept = std::min<std::size_t>(held.size(), 3);
        std::string seam(held.substr(held.size() - kept));
        seam += rest.substr(0, 3);
        std::size_t end = std::string::npos; // index in rest just past CR LF CR LF
        if (const auto at = seam.find(kHeaderEnd); at != std::string::npos)
            end = at + kHeaderEnd.size() - kept;
        else if (const auto in = rest.find(kHeaderEnd); in != std::string::npos)
            end = in + kHeaderEnd.size();
        if (end != std::string::npos) {
            FBuffer->Write(rest.substr(0, end));
            ResponseHeader = DecodeBuffer(); // leaves the buffer empty for the body
            FInHeader = false;
            rest.remove_prefix(end);
            try {
                const std::int32_t announced = GetContentLength();
                if (announced > 0)
                    FBuffer->Reserve(std::min(static_cast<std::size_t>(announced), kMostReserved));
            } catch (const platform::EConvertError&) {
                // No length to size the buffer by; the window reports it, not the transfer.
            }
        }
    }
    FBuffer->Write(rest);
    Received(data.size());
}

void TInternalLodrix::Received(std::size_t count) {
    FetchState = fsReceiving;
    // A 32-bit count, wrapping past 2 GiB rather than overflowing.
    ReceivedBytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(ReceivedBytes) +
                                              static_cast<std::uint32_t>(count));
    FTimer->SetEnabled(true);
}

void TInternalLodrix::SocketDisconnect(TCustomWinSocket&) {
    FTimer->SetEnabled(false);
    FetchState = fsDone;
}

void TInternalLodrix::SocketError(TCustomWinSocket&, platform::TErrorEvent errorEvent,
                                  int& errorCode) {
    FTimer->SetEnabled(false);
    std::string message(kErrorCode);
    message += std::to_string(errorCode);
    message += kCrLf;
    if (errorEvent >= 0 && errorEvent < static_cast<int>(std::size(kErrorTexts)))
        message += kErrorTexts[errorEvent];
    FAborted = true;
    FetchState = fsFailed;
    RaiseFetchError(message);
}

void TInternalLodrix::TimerExpired() {
    FTimer->SetEnabled(false);
    std::string message;
    if (FetchState >= fsLookup && FetchState <= fsReceiving)
        message = kTimeoutTexts[FetchState - 1];
    FInterrupted = FetchState == fsReceiving;
    FAborted = true;
    AbortFetch();
    FetchState = fsFailed;
    RaiseFetchError(message);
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

void AbortFetch() {
    if (CurrentTransfer != nullptr) CurrentTransfer->FSocket->SetActive(false);
}

void RaiseFetchError(const std::string& message) {
    throw ETvLodrix(message);
}

Target TargetFor(const std::string& url) {
    Target target;
    std::string s = url.starts_with("http://") ? url.substr(7) : url;
    const std::size_t slash = s.find('/');
    if (!ProxyHost.empty()) {
        target.host = ProxyHost;
        target.hostHeader = s.substr(0, slash);
        target.port = ProxyPort == 0 ? 80 : ProxyPort;
        target.requestTarget = url;
        return target;
    }
    target.requestTarget = slash == std::string::npos ? "/" : s.substr(slash);
    s = s.substr(0, slash);
    target.port = 80;
    if (const std::size_t colon = s.find(':'); colon != std::string::npos) {
        try {
            target.port = platform::StrToInt(s.substr(colon + 1));
        } catch (const platform::EConvertError&) {
            target.port = 80; // a port that is no number, or none after the colon
        }
        s = s.substr(0, colon);
    }
    target.host = s;
    target.hostHeader = s;
    return target;
}

std::string HttpGet(const std::string& url) {
    FetchState = fsIdle;
    ReceivedBytes = 0;
    ResponseHeader.clear();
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
            ConnectTimeout = 120;
            ResponseTimeout = 120;
        }
    } cleanup;
    // Line ends or a 0x00 in the URL would end the request line early and add header
    // lines of the URL's making.
    if (url.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        RaiseFetchError(std::string(kBadUrl));

    const Target target = TargetFor(url);
    transfer->FHost = target.host;
    transfer->FHostHeader = target.hostHeader;
    transfer->FPort = target.port;
    transfer->FRequestTarget = target.requestTarget;
    result = transfer->Fetch();
    return result;
}

std::int32_t GetContentLength() {
    platform::TStringList lines;
    lines.SetText(ResponseHeader);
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

} // namespace Torvane
