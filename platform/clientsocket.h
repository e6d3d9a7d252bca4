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
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

enum TClientType { ctNonBlocking, ctBlocking };

// What failed, for OnError.
enum TErrorEvent {
    eeGeneral = 0,
    eeSend = 1,
    eeReceive = 2,
    eeConnect = 3,
    eeDisconnect = 4,
    eeAccept = 5,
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

} // namespace platform
