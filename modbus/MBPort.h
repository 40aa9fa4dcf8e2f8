#pragma once

#include "modbus/Framing.h"
#include "modbus/PollCycle.h"
#include "serial/ComPorts.h"
#include "tcp/TcpPorts.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

// The port the master talks through, of either link: a serial port (TComPort) or a TCP
// connection (TTcpPort), as its name designates, with the framing that name asks for. It has
// TComPort's operations, so the windows, the port flows and the scan hold one port whatever its
// link; a poll or a scan reaches it through PollPortOf.
class TMBPort {
public:
    using TWallClock = std::chrono::system_clock;

    // A serial port, new.
    TMBPort() = default;
    // A port of the link name designates, with its framing, not yet opened.
    explicit TMBPort(const std::string& name);
    TMBPort(const TMBPort&) = delete;
    TMBPort& operator=(const TMBPort&) = delete;

    // Stores the name and opens it: a TCP name ("tcp://", "rtu+tcp://") makes the port a TCP
    // port, any other name a serial port, closing the link it had.
    void SetPortName(const std::string& name);
    std::string GetPortName() const;
    bool Open();
    void Close();
    bool Connected() const;
    // Line settings apply to a serial port only.
    bool HasLineSettings() const { return Serial() != nullptr; }
    void SetParams(std::uint32_t baudRate, std::uint8_t dataBits, std::uint8_t stopBits,
                   std::uint8_t parity);
    void SetReadInterval(std::uint32_t interval);
    std::uint32_t GetReadInterval() const;
    bool WriteBytes(const ByteString& bytes);
    bool ReadBytes(ByteString& bytes);
    bool AwaitAnswer(std::int32_t waitMs, ByteString& bytes, const TAnswerScan& scan,
                     TReadTiming& timing);
    // As TComPort's, for the link the port has now.
    void SetStopDescriptor(int fd);
    // Why the last Open failed, in a sentence for the operator; empty after one that succeeded.
    std::string OpenFaultText() const;
    std::optional<TWallClock::time_point> GoneSince() const;
    std::optional<TWallClock::time_point> ReopenedAt() const;

    TFraming& Framing() { return Frames; }
    // The link within, for what only one kind has; null for the other kind.
    TComPort* Serial() { return std::get_if<TComPort>(&Link); }
    const TComPort* Serial() const { return std::get_if<TComPort>(&Link); }
    TTcpPort* Tcp() { return std::get_if<TTcpPort>(&Link); }
    const TTcpPort* Tcp() const { return std::get_if<TTcpPort>(&Link); }

private:
    void Choose(const std::string& name);

    std::variant<TComPort, TTcpPort> Link;
    TFraming Frames;
};

static_assert(TComPort::MAXDWORD == TTcpPort::MAXDWORD, "one \"Read all\" for both links");

// The framing a port name asks for: Modbus TCP for "tcp://", RTU for every other name.
TFraming::TKind FramingFor(const std::string& name);

// The port for a name, of the link it designates, not yet opened: SetPortName with that name
// opens it.
std::unique_ptr<TMBPort> MakePort(const std::string& name);

// The port behind a poll or a scan, with its framing; port must outlive the result.
TPollPort PollPortOf(TMBPort& port);
