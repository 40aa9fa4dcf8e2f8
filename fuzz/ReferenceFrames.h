#pragma once

#include "serial/ByteString.h"

#include <cstdint>
#include <vector>

// The frame rules stated a second time, as a check on the codec; shares no code with it.
struct TExpectedFrame {
    int ErrorCode = 0;
    ByteString Raw;
    int ExceptionCode = 0;
    ByteString Data;
};

// The CRC's low byte, then its high byte, from a table derived from the polynomial.
ByteString ReferenceCRC(const ByteString& bytes);
// The request a poll sends for these inputs, without its CRC: the six-byte forms, 05 with a
// value of 1 sent as FF 00, and the block writes 15 and 16 built from values.
ByteString ReferenceRequest(std::int32_t address, std::int32_t function, std::int32_t first,
                            std::int32_t second, const std::vector<std::int32_t>& values);
// The reads 01 to 04, whose answers carry a byte count.
bool ReferenceIsRead(std::uint8_t function);
TExpectedFrame ExpectedClassification(bool readSucceeded, const ByteString& bytes,
                                      std::uint8_t address, std::uint8_t function);
