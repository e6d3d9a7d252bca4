// The fetch unit: one HTTP/1.0 GET at a time over the platform's client socket, with
// its state in module variables that the window polls while the fetch runs.
#pragma once

#include "platform/clientsocket.h"
#include "platform/exceptions.h"
#include "platform/memorystream.h"
#include "platform/timer.h"

#include <cstdint>
#include <memory>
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

// The state of the one fetch, per process.
extern std::int32_t FetchState;
extern std::int32_t ReceivedBytes;   // status line and header bytes included
extern std::string ProxyHost;        // empty: connect to the origin server
extern std::int32_t ProxyPort;       // 0 means 80
extern std::string ExtraHeaders;     // request header lines, each ending in CR LF
extern std::string ResponseHeader;   // the reply's header block, Shift_JIS, CR LF CR LF at its end
extern std::int32_t ConnectTimeout;  // seconds of silence allowed until the request is sent
extern std::int32_t ResponseTimeout; // seconds of silence allowed after it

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
    // The whole buffer, line ends normalised, as Shift_JIS. The bytes are converted
    // where they lie, so the buffer is left empty.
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
    // What SocketRead does with the bytes it has read; the tests feed it directly. Past
    // the header block SocketRead reads straight into the buffer instead, to the same
    // effect.
    void ReceiveData(std::string_view data);
    // count more bytes arrived: counted, and the silence timer restarted.
    void Received(std::size_t count);

    std::unique_ptr<platform::TClientSocket> FSocket;
    std::string FHost;
    std::string FHostHeader;
    std::int32_t FPort = 0;
    std::string FRequestTarget;
    std::string FResult;
    bool FAborted = false;
    std::unique_ptr<platform::TMemoryStream> FBuffer;
    bool FInHeader = false;
    std::unique_ptr<platform::TTimer> FTimer;
    // The silence limit ran out while data was arriving: Fetch returns what came.
    bool FInterrupted = false;
};

// The live transfer, or nullptr.
extern TInternalLodrix* CurrentTransfer;

std::int32_t GetFetchState();
std::int32_t GetReceivedBytes();
// For the next HttpGet only.
void SetProxy(const std::string& host, std::int32_t port);
void SetExtraHeaders(const std::string& text);

// Closes the connection of CurrentTransfer, if there is one and it is up.
void AbortFetch();
[[noreturn]] void RaiseFetchError(const std::string& message);

// Where HttpGet connects for url and what it asks for, directly or through the proxy
// set: the host and port to connect to, the Host header's value, the request target.
struct Target {
    std::string host;
    std::string hostHeader;
    std::int32_t port = 80;
    std::string requestTarget;
};
Target TargetFor(const std::string& url);

// Fetches url, directly or through the proxy set, and returns the body as Shift_JIS;
// empty after an error or a timeout, with the exceptions the notes in torvane.cpp give.
// Resets the proxy, the extra headers and both timeouts when it ends.
std::string HttpGet(const std::string& url);
// The value of the first header line containing "Content-Length", 0 when there is
// none; raises platform::EConvertError when it is not a number.
std::int32_t GetContentLength();

} // namespace Torvane
