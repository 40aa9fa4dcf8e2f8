#pragma once

#include "modbus/RtuFrames.h"
#include "serial/ByteString.h"
#include "tcp/AnswerScan.h"

#include <cstdint>

// How a link frames the master's requests and reads its answers: RTU on serial lines and over
// TCP gateways, or Modbus TCP. A port keeps one for its whole life, since Modbus TCP counts its
// requests.
class TFraming {
public:
    enum class TKind : std::uint8_t { Rtu, ModbusTcp };

    explicit TFraming(TKind kind = TKind::Rtu) : Kind(kind) {}

    TKind GetKind() const { return Kind; }
    // The request (BuildRequest's bytes) as it goes on the wire: with its CRC, or behind an MBAP
    // header whose transaction identifier grows with each request (from 1, wrapping at 65535).
    ByteString Frame(const ByteString& request);
    // How the bytes read so far stand against the request framed last.
    TAnswerSoFar Scan(const ByteString& soFar) const;
    // Classifies the result of one read as the answer to the request framed last.
    void Classify(bool readSucceeded, const ByteString& bytes, std::uint8_t address,
                  std::uint8_t function, TMBFrame& frame) const;
    // The identifier of the request framed last; 0 before the first.
    std::uint16_t Transaction() const { return LastTransaction; }

private:
    TKind Kind;
    std::uint16_t LastTransaction = 0;
};
