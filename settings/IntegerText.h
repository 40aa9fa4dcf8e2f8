#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Raised by every integer conversion; the message reads "'<text>' is not a valid integer value".
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raises the conversion error for text.
[[noreturn]] void RaiseConvertError(const std::string& text);
// The value of one hexadecimal digit in either case, or -1 for any other character.
int HexDigit(char c);

// The one integer-text rule of the whole system.
std::int32_t StrToInt(const std::string& text);

// The read interval alone also accepts an unsigned decimal up to 4294967295, so every value
// the program writes loads back unchanged. Other texts follow StrToInt, taken as 32-bit pattern.
std::uint32_t StrToReadInterval(const std::string& text);
