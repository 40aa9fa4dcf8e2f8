#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Raised by every integer conversion; the message reads "'<text>' is not a valid integer value".
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one integer-text rule of the whole system.
std::int32_t StrToInt(const std::string& text);

// The read interval alone also accepts an unsigned decimal up to 4294967295, so every value
// the program writes loads back unchanged. Other texts follow StrToInt, taken as 32-bit pattern.
std::uint32_t StrToReadInterval(const std::string& text);
