#pragma once

#include "serial/ByteString.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// The far end of a TCP port that a test plays, as TPtyPair's master side is for a serial port:
// a socket listening on 127.0.0.1 and a free port, and the one client it has taken. A connect
// completes before Accept takes it, so a port opens first and the test accepts after.
class TTcpFarEnd {
public:
    // Throws std::system_error when no socket can be had.
    TTcpFarEnd();
    ~TTcpFarEnd();
    TTcpFarEnd(const TTcpFarEnd&) = delete;
    TTcpFarEnd& operator=(const TTcpFarEnd&) = delete;

    std::uint16_t Port() const { return ListenPort; }
    // "tcp://127.0.0.1:PORT", or with another scheme, such as "rtu+tcp".
    std::string Name(const std::string& scheme = "tcp") const;

    // Takes the next client, closing the one before; false if none comes within bound.
    bool Accept(std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Writes all bytes to the client; false if they did not all go within five seconds.
    bool Write(const ByteString& bytes);
    // Reads until count bytes have come or bound has passed, and returns what came.
    ByteString Read(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Whether the client has closed its end, waiting up to bound for it.
    bool ClientClosed(std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Drops the connection, as a slave that restarts does.
    void CloseClient();
    // Stops listening: a connect is refused from then on.
    void CloseListener();

private:
    int Listener = -1;
    int Client = -1;
    std::uint16_t ListenPort = 0;
};

// A listener on 127.0.0.1 whose queue is full: the system drops further connects unanswered, as
// a host behind a firewall that drops them does, so a connect to it takes its whole bound.
class TFullListener {
public:
    // Throws std::system_error when no socket can be had.
    TFullListener();
    ~TFullListener();
    TFullListener(const TFullListener&) = delete;
    TFullListener& operator=(const TFullListener&) = delete;

    std::uint16_t Port() const { return ListenPort; }
    // "tcp://127.0.0.1:PORT".
    std::string Name() const;

private:
    void Close();

    int Listener = -1;
    // The one connect the queue holds.
    int Queued = -1;
    std::uint16_t ListenPort = 0;
};
