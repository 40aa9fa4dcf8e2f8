/*
 * Turns typed hex into a frame, sends it once and decodes what comes back. ParseHexBytes yields
 * the bytes or an error, RawFrame adds what the link needs around them, and SendRaw carries out
 * the exchange and decodes the answer against the address and function found in the sent frame.
 * RawFrame must run first, since SendRaw writes its frame unchanged.
 */
#include "modbus/RawRequest.h"

#include "settings/IntegerText.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

bool IsSeparator(char c)
{
    // strchr also finds the terminating zero, so without the first test a zero byte in the text
    // would pass as a separator.
    return c != '\0' && std::strchr(" \t\r\n,;:-", c) != nullptr;
}

// Names a character for an error message without passing it on: a byte of a multibyte
// character or a control character is given by its number.
std::string CharacterText(char c, std::size_t position)
{
    char text[64];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7F)
        std::snprintf(text, sizeof text, "'%c' at position %zu", c, position + 1);
    else
        std::snprintf(text, sizeof text, "the character 0x%02X at position %zu", byte,
                      position + 1);
    return text;
}

// The bytes before the first fault, and the fault.
THexBytes TakeHexBytes(const std::string& text)
{
    THexBytes result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        // The prefix is recognised only at the start of a group; in "010x" the x is reported as no
        // hex digit.
        if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X'))
            i += 2;
        const std::size_t digits = i;
        while (i < text.size() && !IsSeparator(text[i])) {
            if (HexDigit(text[i]) < 0) {
                result.Error = CharacterText(text[i], i) + " is no hex digit";
                return result;
            }
            ++i;
        }
        const std::size_t count = i - digits;
        if (count == 0) {
            result.Error = "'0x' at position " + std::to_string(start + 1) + " has no digits";
            return result;
        }
        if (count == 1) {
            result.Bytes.push_back(static_cast<std::uint8_t>(HexDigit(text[digits])));
            // The index already stands behind the digit, at a separator or the end.
            continue;
        }
        if (count % 2 != 0) {
            result.Error = "the group at position " + std::to_string(start + 1) + " has "
                           + std::to_string(count) + " digits, an odd number";
            return result;
        }
        // The count is even and each digit has been checked, so d + 1 stays within the group:
        // "0A1F" gives 0A and 1F.
        for (std::size_t d = digits; d < i; d += 2)
            result.Bytes.push_back(
                static_cast<std::uint8_t>(HexDigit(text[d]) * 16 + HexDigit(text[d + 1])));
    }
    return result;
}

} // namespace

THexBytes ParseHexBytes(const std::string& text)
{
    THexBytes result = TakeHexBytes(text);
    // Bytes read before the fault are dropped, so half a request cannot be taken for a whole one.
    if (!result.Error.empty())
        result.Bytes.clear();
    return result;
}

std::string HexText(const ByteString& bytes)
{
    std::string text;
    char pair[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(pair);
    }
    return text;
}

ByteString RawFrame(const ByteString& typed, bool appendCrc)
{
    return appendCrc ? WithModbusCRC(typed) : typed;
}

ByteString RawFrame(TPollPort& port, const ByteString& typed, bool appendCrc)
{
    // Over Modbus TCP appendCrc has no effect.
    return IsModbusTcp(port) ? port.Framing->Frame(typed) : RawFrame(typed, appendCrc);
}

TRawResult SendRaw(TPollPort& port, const ByteString& frame, std::int32_t delayMs,
                   const TLineHooks& hooks)
{
    TRawResult result;
    result.Exchange = Exchange(port, frame, delayMs, hooks);
    const std::size_t at = result.Exchange.AddressAt;
    const ByteString& raw = result.Exchange.Answer.Raw;
    // The address offset is capped at the answer's size: with an offset of 6 and 4 bytes received,
    // the decoder gets an empty answer instead of a range that starts past the end.
    const ByteString answer(raw.begin() + static_cast<std::ptrdiff_t>(std::min(at, raw.size())),
                            raw.end());
    // An offset of 0 means there is no header in front, so a CRC is expected at the end. A frame
    // too short to hold an address or function passes 0 for it.
    result.Decoded = DecodeFrame(answer, at == 0 ? TCrcPresence::Present : TCrcPresence::Absent,
                                 frame.size() <= at ? 0 : frame[at],
                                 frame.size() <= at + 1 ? 0 : frame[at + 1] & 0x7F);
    // The port's framing judged the header too.
    if (at != 0)
        result.Decoded.Classification = result.Exchange.Answer;
    return result;
}
