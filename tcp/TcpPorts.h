#pragma once

#include "serial/ByteString.h"
#include "serial/LineRules.h"
#include "serial/ReadTiming.h"
#include "tcp/AnswerScan.h"
#include "tcp/ConnectFault.h"
#include "tcp/TcpName.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A port on a TCP connection, "tcp://HOST:PORT" or "rtu+tcp://HOST:PORT": the operations of
// TComPort, for the same callers. It carries the bytes it is given, whatever the framing; it
// shows nothing and throws nothing, and every failure is a false result or a false Connected.
class TTcpPort {
public:
    using TWallClock = std::chrono::system_clock;
    static constexpr std::uint32_t MAXDWORD = TReadRule::ReadAll;
    // As a serial port's: the bound of a read that its interval does not end, and of a write.
    static constexpr int ReadBoundMs = 1000;
    static constexpr int WriteBoundMs = 1000;
    static constexpr std::size_t ReadSize = 512;
    // How long an answer not yet whole is waited for after its last piece: a connection has no
    // line speed to tell how long its missing bytes take, and a gateway hands them over in
    // pieces.
    static constexpr int AnswerMarginMs = 50;

    TTcpPort() = default;
    ~TTcpPort();
    TTcpPort(const TTcpPort&) = delete;
    TTcpPort& operator=(const TTcpPort&) = delete;

    // Stores the name and opens it; callers read Connected.
    void SetPortName(const std::string& name);
    std::string GetPortName() const { return PortName; }
    // Connects within ConnectBoundMs; a name that does not parse is refused.
    bool Open();
    void Close();
    // A connection has no line: nothing applies.
    void SetParams(std::uint32_t baudRate, std::uint8_t dataBits, std::uint8_t stopBits,
                   std::uint8_t parity);
    // As TComPort's: milliseconds of silence after a byte that end a read; MAXDWORD reads only
    // what has come, 0 reads until ReadSize bytes or ReadBoundMs.
    void SetReadInterval(std::uint32_t interval);
    // The whole frame, or false within WriteBoundMs. What has come since the last read is
    // discarded first, since it cannot answer this write; over RTU the connection must first
    // fall silent for a frame's silence, as a serial line must. A connection the far end dropped
    // is made again first.
    bool WriteBytes(const ByteString& bytes);
    // At most ReadSize bytes. True with no bytes when none came; false with none when there is
    // no connection or the far end dropped it.
    bool ReadBytes(ByteString& bytes);
    // ReadBytes for an answer, by the serial read's rules: while scan tells that the bytes so far
    // begin a longer answer, the read goes on for AnswerMarginMs after each piece, beyond its
    // interval. Leading answers to other requests that scan points out are dropped, and the read
    // goes on as if they had not come. timing tells how the bytes came, from the end of the last
    // write.
    bool ReadAnswer(ByteString& bytes, const TAnswerScan& scan, TReadTiming& timing);
    // Waits waitMs for the answer to a request just written, then reads it as ReadAnswer does.
    bool AwaitAnswer(std::int32_t waitMs, ByteString& bytes, const TAnswerScan& scan,
                     TReadTiming& timing);
    // As TComPort's: once fd is readable, every wait ends at once; a connect or a write then
    // fails, and a read ends with what it has.
    void SetStopDescriptor(int fd) { StopFd = fd; }

    std::uint32_t GetReadInterval() const { return ReadInterval; }
    // The link the name asks for; Modbus TCP until a name that parses is set.
    TTcpLink Link() const { return Name ? Name->Link : TTcpLink::ModbusTcp; }
    // Why the last Open failed; Kind None after one that succeeded.
    const TConnectFault& GetOpenFault() const { return OpenFault; }
    // Set while the connection is gone: the far end dropped it. Connected stays true, since the
    // port still stands for that address.
    std::optional<TWallClock::time_point> GoneSince() const { return Gone; }
    // When the connection was last made again; empty while it is gone.
    std::optional<TWallClock::time_point> ReopenedAt() const { return Reopened; }

    bool Connected = false;

private:
    bool Connect();
    void ReleaseSocket();
    void NoteGone();
    bool ReconnectIfGone();
    enum class TTurn { Taken, Closed, Stopped };
    TTurn AwaitTurn();
    bool DiscardReceived(TLineSinceRequest& line);
    bool SendAll(const ByteString& bytes);
    bool Take(ByteString& bytes, const TAnswerScan& scan, TArrivals& arrivals, bool& closed);
    void Listen(ByteString& bytes, const TAnswerScan& scan, TArrivals& arrivals,
                std::chrono::steady_clock::time_point waitEnd, bool& closed);
    void ReadOn(ByteString& bytes, const TAnswerScan& scan, TArrivals& arrivals, bool& closed);

    int Socket = -1;
    int StopFd = -1;
    std::string PortName;
    std::optional<TTcpName> Name;
    std::uint32_t ReadInterval = 0;
    std::chrono::steady_clock::time_point LastWritten;
    // When the last byte came, and whether an answer may still be coming: the request's turn.
    std::optional<std::chrono::steady_clock::time_point> LastReceived;
    bool Unsettled = false;
    TConnectFault OpenFault;
    std::optional<TWallClock::time_point> Gone;
    std::optional<TWallClock::time_point> Reopened;
};
