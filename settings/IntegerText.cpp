/*
 * Turns decimal or hexadecimal text into 32-bit integers. Both conversions go through Pattern,
 * which strips spaces, sign and prefix, has Digits check the rest against a limit, and returns
 * bare bits; they differ only in the largest positive decimal allowed and in how they read those
 * bits.
 */
#include "settings/IntegerText.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

constexpr std::uint64_t Int32Max = 2147483647u;
constexpr std::uint64_t Int32MinMagnitude = 2147483648u;
constexpr std::uint64_t UInt32Max = 4294967295u;

// One or more digits of the base, no more than limit; nothing for any other text.
std::optional<std::uint64_t> Digits(std::string_view text, unsigned base, std::uint64_t limit)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            return std::nullopt;
        value = value * base + static_cast<unsigned>(digit);
        // Checked after each digit, so value is at most 4294967295 before the next multiplication
        // and can't overflow 64 bits.
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

bool ConsumeHexPrefix(std::string_view& text)
{
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.starts_with(prefix)) {
            text.remove_prefix(prefix.size());
            return true;
        }
    }
    return false;
}

// The 32-bit pattern of the text, or nothing. A positive decimal may go up to positiveLimit.
// A sign before a hexadecimal pattern negates it modulo 2^32, so -$80000000 stays -2147483648
// and -$FFFFFFFF is 1.
std::optional<std::uint32_t> Pattern(std::string_view text, std::uint64_t positiveLimit)
{
    // Text of spaces alone gives npos, which min cuts to the size; Digits then refuses the empty
    // rest. Trailing spaces are refused as well.
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);

    std::optional<std::uint64_t> magnitude;
    if (ConsumeHexPrefix(text))
        magnitude = Digits(text, 16, UInt32Max);
    else
        magnitude = Digits(text, 10, negative ? Int32MinMagnitude : positiveLimit);
    if (!magnitude)
        return std::nullopt;

    const auto bits = static_cast<std::uint32_t>(*magnitude);
    // Unsigned subtraction wraps, so "-1" becomes 4294967295, which StrToInt casts back to -1.
    return negative ? 0u - bits : bits;
}

} // namespace

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void RaiseConvertError(const std::string& text)
{
    throw EConvertError("'" + text + "' is not a valid integer value");
}

std::int32_t StrToInt(const std::string& text)
{
    const auto bits = Pattern(text, Int32Max);
    if (!bits)
        RaiseConvertError(text);
    return static_cast<std::int32_t>(*bits);
}

std::uint32_t StrToReadInterval(const std::string& text)
{
    // "3000000000" passes here but not in StrToInt; "-1" gives 4294967295.
    const auto bits = Pattern(text, UInt32Max);
    if (!bits)
        RaiseConvertError(text);
    return *bits;
}
