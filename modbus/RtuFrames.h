#pragma once

#include "serial/ByteString.h"
#include "serial/ReadTiming.h"

#include <cstdint>

// One received response and its classification; a sent request travels in Raw.
struct TMBFrame {
    std::uint8_t ErrorCode = 0;
    ByteString Raw;
    std::uint8_t ExceptionCode = 0;
    ByteString Data;
    // Filled for a response read from a port that measures it.
    TReadTiming Timing;
};

ByteString BuildRequest(std::int32_t address, std::int32_t function, std::int32_t first,
                        std::int32_t second);
ByteString ModbusCRC(const ByteString& bytes);
// The request as it goes on the wire: its bytes, then ModbusCRC of them.
ByteString WithModbusCRC(const ByteString& request);

// Classifies the result of one read into frame (overwritten completely). A read that failed
// outright counts as no answer: ErrorCode 1 with Raw empty.
void ClassifyResponse(bool readSucceeded, const ByteString& bytes, std::uint8_t address,
                      std::uint8_t function, TMBFrame& frame);

// Port is anything with WriteBytes(const ByteString&) -> bool and ReadBytes(ByteString&) -> bool.
template <class Port>
bool SendFrame(Port& port, const ByteString& request)
{
    return port.WriteBytes(WithModbusCRC(request));
}

template <class Port>
void ReceiveFrame(Port& port, std::uint8_t address, std::uint8_t function, TMBFrame& frame)
{
    ByteString bytes;
    const bool readSucceeded = port.ReadBytes(bytes);
    ClassifyResponse(readSucceeded, bytes, address, function, frame);
}
