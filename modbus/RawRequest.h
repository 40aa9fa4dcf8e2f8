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
// Bytes as ParseHexBytes takes them and the monitor shows them: "01 03 00 0A".
std::string HexText(const ByteString& bytes);

// The frame as it goes out: the bytes typed, and their CRC after them when asked for.
ByteString RawFrame(const ByteString& typed, bool appendCrc);
// The same for the port; over Modbus TCP, which has no CRC, the typed bytes are the unit
// identifier, function and data, and go behind the port's next MBAP header. Only the job that
// sends the frame may make it, since the header takes the port's next transaction.
ByteString RawFrame(TPollPort& port, const ByteString& typed, bool appendCrc);

struct TRawResult {
    TExchange Exchange;
    // The answer, decoded as an answer to the frame's address and function; over Modbus TCP
    // the answer past its MBAP header, as an RTU frame without its CRC.
    TDecodedFrame Decoded;
};

// Sends frame as it stands and reads the answer, as the check does; it counts nothing.
TRawResult SendRaw(TPollPort& port, const ByteString& frame, std::int32_t delayMs,
                   const TLineHooks& hooks);
