#pragma once

#include "serial/ByteString.h"

#include <cstdint>

// The frame rules stated a second time, as a check on the codec; shares no code with it.
struct TExpectedFrame {
    int ErrorCode = 0;
    ByteString Raw;
    int ExceptionCode = 0;
    ByteString Data;
};

// The CRC's low byte, then its high byte, from a table derived from the polynomial.
ByteString ReferenceCRC(const ByteString& bytes);
ByteString ReferenceRequest(std::int32_t address, std::int32_t function, std::int32_t first,
                            std::int32_t second);
TExpectedFrame ExpectedClassification(bool readSucceeded, const ByteString& bytes,
                                      std::uint8_t address, std::uint8_t function);
