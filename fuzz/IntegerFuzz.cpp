// Input: any bytes, taken as the text of a setting edit or a value in the settings file.
#include "fuzz/FuzzCheck.h"
#include "settings/IntegerText.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The rule as its text states it: leading spaces, an optional sign, then either a decimal
// within the signed 32-bit range or a prefixed hexadecimal that fits 32 bits, taken as its bit
// pattern with the sign applied; nothing after. The read interval alone lets a positive
// decimal reach 4294967295.
std::optional<std::uint32_t> ReferencePattern(const std::string& text, bool readInterval)
{
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    std::string digits = text.substr(at);

    bool hexadecimal = false;
    for (const std::string prefix : {"0x", "0X", "$", "x", "X"}) {
        if (digits.compare(0, prefix.size(), prefix) == 0) {
            hexadecimal = true;
            digits.erase(0, prefix.size());
            break;
        }
    }
    const std::string allowed = hexadecimal ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos)
        return std::nullopt;

    // Leading zeros carry no value; past 8 hexadecimal or 10 decimal digits nothing fits.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (digits.size() > (hexadecimal ? 8u : 10u))
        return std::nullopt;
    const std::uint64_t magnitude = std::stoull(digits, nullptr, hexadecimal ? 16 : 10);
    if (!hexadecimal) {
        const std::uint64_t limit = negative       ? 2147483648u
                                    : readInterval ? 4294967295u
                                                   : 2147483647u;
        if (magnitude > limit)
            return std::nullopt;
    }
    const auto bits = static_cast<std::uint32_t>(magnitude);
    return negative ? static_cast<std::uint32_t>(0x100000000u - bits) : bits;
}

template <class Convert>
void CheckAgainstReference(const std::string& text, bool readInterval, Convert convert)
{
    const std::optional<std::uint32_t> expected = ReferencePattern(text, readInterval);
    try {
        const std::uint32_t value = static_cast<std::uint32_t>(convert(text));
        Check(expected.has_value(), "a text the rule refuses is refused");
        Check(value == *expected, "an accepted text gives the rule's value");
    } catch (const EConvertError& error) {
        Check(!expected.has_value(), "a text the rule accepts is accepted");
        // A message travels as a C string, so a NUL in the text ends it on both sides.
        const std::string message = "'" + text + "' is not a valid integer value";
        Check(std::strcmp(error.what(), message.c_str()) == 0,
              "a refusal says \"'<text>' is not a valid integer value\"");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckAgainstReference(text, false, [](const std::string& t) { return StrToInt(t); });
    CheckAgainstReference(text, true, [](const std::string& t) { return StrToReadInterval(t); });
    return 0;
}
