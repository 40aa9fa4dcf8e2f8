#pragma once

#include "modbus/RtuFrames.h"

#include <cstdio>
#include <sstream>
#include <string>

// Frames in tests are written and compared as "01 03 00 0A" so that failures read like a
// line monitor.
inline ByteString Bytes(const std::string& hex)
{
    ByteString bytes;
    std::istringstream in(hex);
    unsigned value = 0;
    while (in >> std::hex >> value)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

inline std::string Hex(const ByteString& bytes)
{
    std::string text;
    char pair[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        if (!text.empty())
            text += ' ';
        text += pair;
    }
    return text;
}
