#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The two ways a Modbus master talks over TCP.
enum class TTcpLink : std::uint8_t {
    ModbusTcp,  // "tcp://": an MBAP header before each request and answer, no CRC
    RtuOverTcp, // "rtu+tcp://": RTU frames with their CRC, raw, as transparent gateways pass them
};

inline constexpr std::uint16_t ModbusTcpPort = 502;

// A TCP port name taken apart.
struct TTcpName {
    TTcpLink Link = TTcpLink::ModbusTcp;
    // A host name, or an IPv4 or IPv6 address (without its brackets).
    std::string Host;
    std::uint16_t Port = ModbusTcpPort;
};

// The link a name asks for by its beginning, "tcp://" or "rtu+tcp://" in any case; nothing for
// any other name.
std::optional<TTcpLink> TcpLinkOf(const std::string& name);
// The parts of "tcp://HOST[:PORT]" or "rtu+tcp://HOST[:PORT]": HOST a name, an IPv4 address or
// an IPv6 address in brackets, PORT 1 to 65535 (502 when left out). Nothing for a name that does
// not parse, with why in reason.
std::optional<TTcpName> ParseTcpName(const std::string& name, std::string& reason);
// "HOST:PORT", an IPv6 address in brackets.
std::string HostAndPort(const std::string& host, std::uint16_t port);
