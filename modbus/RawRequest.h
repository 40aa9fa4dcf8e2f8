#pragma once

#include "modbus/Exchange.h"
#include "modbus/FrameDecoder.h"

#include <string>

// Bytes typed as hex, or why they are not: Error is empty when the text was taken, and then
// only are there Bytes.
struct THexBytes {
    ByteString Bytes;
    std::string Error;
};

// Pairs of hex digits, with or without separators (spaces, tabs, commas, semicolons, colons,
// dashes) between them; a group may start with "0x". A lone digit between separators is one
// byte ("1 3" is 01 03); a longer group of an odd number of digits is refused, since which digit
// stands alone is not clear.
THexBytes ParseHexBytes(const std::string& text);

// The frame as it goes out: the bytes typed, and their CRC after them when asked for.
ByteString RawFrame(const ByteString& typed, bool appendCrc);

struct TRawResult {
    TExchange Exchange;
    // The answer, decoded as an answer to the frame's address and function.
    TDecodedFrame Decoded;
};

// Sends frame as it stands and reads the answer, as the check does; it counts nothing.
TRawResult SendRaw(TPollPort& port, const ByteString& frame, std::int32_t delayMs,
                   const TLineHooks& hooks);
