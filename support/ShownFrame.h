#pragma once

#include "modbus/RtuFrames.h"

#include <cstdint>
#include <utility>

// A frame as the poll hands it to the monitor: its bytes and, for a response, its classification.
inline TMBFrame Frame(ByteString raw, std::uint8_t errorCode = 0, std::uint8_t exceptionCode = 0)
{
    TMBFrame frame;
    frame.Raw = std::move(raw);
    frame.ErrorCode = errorCode;
    frame.ExceptionCode = exceptionCode;
    return frame;
}
