#pragma once

#include "modbus/Functions.h"
#include "serial/ByteString.h"
#include "serial/ComPorts.h"
#include "serial/ReadTiming.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The classification of a response, 0 for none. Unscoped, so codes still compare with numbers.
enum TErrorCode : std::uint8_t {
    NoFrameError = 0,
    LengthError = 1,     // fewer than 5 bytes, none at all included
    AddressError = 2,    // the first byte is not the polled address
    FunctionError = 3,   // the low 7 bits of the second byte are not the requested function
    DataLengthError = 4, // a read's byte count disagrees with the bytes that follow it
    CrcError = 5,        // the last two bytes are not the CRC of those before them
};

// One received response and its classification; a sent request travels in Raw.
struct TMBFrame {
    std::uint8_t ErrorCode = NoFrameError;
    ByteString Raw;
    std::uint8_t ExceptionCode = 0;
    ByteString Data;
    // Filled for a response read from a port that measures it.
    TReadTiming Timing;
    // When the request went out, or the read of the response ended, by the wall clock where the
    // poll ran; empty for a frame that no poll carried.
    std::optional<std::chrono::system_clock::time_point> At;
};

// A request's PDU, the part every framing carries alike: the function, then the two fields high
// byte first.
ByteString BuildPdu(std::int32_t function, std::int32_t first, std::int32_t second);
// The block writes 15 and 16: function, start, quantity (the number of values), byte count, then
// the values. 15 packs one bit per value, set for a value other than 0, the first value in the
// least significant bit; 16 sends each value as BuildPdu sends a field. The quantity and the byte
// count go out as asked, whatever the protocol's limit: a byte count past 255 keeps its low 8
// bits.
ByteString BuildBlockPdu(std::int32_t function, std::int32_t first,
                         const std::vector<std::int32_t>& values);

// The six-byte requests: address, then BuildPdu.
ByteString BuildRequest(std::int32_t address, std::int32_t function, std::int32_t first,
                        std::int32_t second);
// Address, then BuildBlockPdu.
ByteString BuildBlockRequest(std::int32_t address, std::int32_t function, std::int32_t first,
                             const std::vector<std::int32_t>& values);
ByteString ModbusCRC(const ByteString& bytes);
// The request as it goes on the wire: its bytes, then ModbusCRC of them.
ByteString WithModbusCRC(const ByteString& request);
// A frame of at least four bytes whose last two are the CRC of the others.
bool CrcMatches(const ByteString& frame);
// A PDU with the address before it, as a request is before its framing.
ByteString AddressedPdu(std::uint8_t address, const ByteString& pdu);

// Classifies the result of one read into frame (overwritten completely). A read that failed
// outright counts as no answer: LengthError with Raw empty.
void ClassifyResponse(bool readSucceeded, const ByteString& bytes, std::uint8_t address,
                      std::uint8_t function, TMBFrame& frame);

// The value of register index in an 03 or 04 answer's Data (its byte count, then the values
// high byte first); index lies within the answer.
std::uint16_t RegisterValue(const ByteString& data, std::size_t index);
// Bit index (0 or 1) of an 01 or 02 answer's Data (its byte count, then the bits least
// significant first); index lies within the answer.
std::uint16_t BitValue(const ByteString& data, std::size_t index);

// The length of the whole response that begins with soFar, by its function byte: 5 + N for the
// reads 01 to 04 and for 17 with byte count N, 8 for the writes 05, 06, 15 and 16, 5 for an
// exception; 0 while the bytes do not tell. A 43/14 answer tells its objects' lengths one by one,
// so until its last object has come this is the length as far as the bytes tell it, which is
// always more than they hold.
std::size_t ResponseLength(const ByteString& soFar);

// The length of the whole request that begins with soFar, as a slave frames it: 8 for 01 to 06,
// 9 + the byte count for 15 and 16, 4 for 17, 7 for 43/14; 0 while the bytes do not tell, and
// for other functions, whose requests end at the line's silence.
std::size_t RequestLength(const ByteString& soFar);

// Port is anything with WriteBytes(const ByteString&) -> bool and
// ReadAnswer(ByteString&, const TAnswerLength&, TReadTiming&) -> bool, as TComPort has.
template <class Port>
bool SendFrame(Port& port, const ByteString& request)
{
    return port.WriteBytes(WithModbusCRC(request));
}

template <class Port>
void ReceiveFrame(Port& port, std::uint8_t address, std::uint8_t function, TMBFrame& frame)
{
    ByteString bytes;
    TReadTiming timing;
    const bool readSucceeded = port.ReadAnswer(bytes, ResponseLength, timing);
    ClassifyResponse(readSucceeded, bytes, address, function, frame);
    frame.Timing = timing;
}
