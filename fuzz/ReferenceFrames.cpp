/*
 * Builds the request a poll should send and classifies the answer it receives, so that the fuzz
 * checks have a second result to compare with. ReferenceRequest returns the bytes without a CRC,
 * and its caller appends ReferenceCRC. ExpectedClassification uses the same CRC to judge an
 * answer, and reports one error code even when several rules are broken. The only state kept
 * between calls is the CRC table, built on first use.
 */
#include "fuzz/ReferenceFrames.h"

#include <array>

namespace {

// Each entry is the result of eight shift steps on its index, so ReferenceCRC can take a byte at a
// time. Entry 1 comes out as 0xC0C1.
std::array<std::uint16_t, 256> CrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned index = 0; index < 256; ++index) {
        std::uint16_t value = static_cast<std::uint16_t>(index);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? static_cast<std::uint16_t>((value >> 1) ^ 0xA001) : value >> 1;
        table[index] = value;
    }
    return table;
}

// Truncation toward zero, in 64 bits so no step can overflow.
void AppendField(ByteString& bytes, std::int32_t x)
{
    // High byte first: 300 gives 01 2C. Negative values do not follow two's complement: -1 has
    // quotient 0 and remainder -1, so it gives 00 FF and not FF FF.
    const std::int64_t quotient = static_cast<std::int64_t>(x) / 256;
    const std::int64_t remainder = static_cast<std::int64_t>(x) - 256 * quotient;
    bytes.push_back(static_cast<std::uint8_t>(quotient & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(remainder & 0xFF));
}

} // namespace

ByteString ReferenceCRC(const ByteString& bytes)
{
    static const std::array<std::uint16_t, 256> table = CrcTable();
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : bytes)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ b) & 0xFF]);
    return {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)};
}

ByteString ReferenceRequest(std::int32_t address, std::int32_t function, std::int32_t first,
                            std::int32_t second, const std::vector<std::int32_t>& values)
{
    ByteString bytes{static_cast<std::uint8_t>(address & 0xFF),
                     static_cast<std::uint8_t>(function & 0xFF)};
    AppendField(bytes, first);
    // The block writes ignore second; their count comes from the number of values.
    if (function == 15 || function == 16) {
        const auto count = static_cast<std::int64_t>(values.size());
        AppendField(bytes, static_cast<std::int32_t>(count));
        // The byte count keeps only its low eight bits: 255 registers need 510 bytes and send 254.
        bytes.push_back(
            static_cast<std::uint8_t>((function == 15 ? (count + 7) / 8 : 2 * count) & 0xFF));
        if (function == 16) {
            for (const std::int32_t value : values)
                AppendField(bytes, value);
            return bytes;
        }
        // Eight values to a byte, lowest bit first: a nonzero value 9 sets bit 1 of the second
        // byte. Unused high bits stay 0.
        ByteString packed(static_cast<std::size_t>((count + 7) / 8), 0);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i] != 0)
                packed[i / 8] = static_cast<std::uint8_t>(packed[i / 8] + (1 << (i % 8)));
        bytes.insert(bytes.end(), packed.begin(), packed.end());
        return bytes;
    }
    AppendField(bytes, function == 5 && second == 1 ? 0xFF00 : second);
    return bytes;
}

bool ReferenceIsRead(std::uint8_t function)
{
    return function >= 1 && function <= 4;
}

// Precedence: length, then CRC, then data length, then function, then address.
TExpectedFrame ExpectedClassification(bool readSucceeded, const ByteString& bytes,
                                      std::uint8_t address, std::uint8_t function)
{
    TExpectedFrame expected;
    if (!readSucceeded) {
        expected.ErrorCode = 1;
        return expected;
    }
    expected.Raw = bytes;
    const std::size_t n = bytes.size();
    // The shortest answer has an address, a function, one more byte and two CRC bytes. This check
    // keeps bytes[2] and the CRC split below in range.
    if (n < 5) {
        expected.ErrorCode = 1;
        return expected;
    }
    const bool exception = bytes[1] >= 0x80;
    // Set before the CRC is judged, so a damaged exception answer still carries its code.
    expected.ExceptionCode = exception ? bytes[2] : 0;
    const ByteString body(bytes.begin(), bytes.end() - 2);
    const bool crcMatches = ByteString(bytes.end() - 2, bytes.end()) == ReferenceCRC(body);
    const bool dataFilled = crcMatches && expected.ExceptionCode == 0;
    if (dataFilled)
        expected.Data.assign(bytes.begin() + 2, bytes.end() - 2);
    // Five bytes surround the counted data, so a read of two registers has a count of 4 and a
    // length of 9.
    const bool byteCountWrong = dataFilled && ReferenceIsRead(function) && bytes[2] + 5u != n;

    if (!crcMatches)
        expected.ErrorCode = 5;
    else if (byteCountWrong)
        expected.ErrorCode = 4;
    else if (bytes[1] % 128 != function)
        expected.ErrorCode = 3;
    else if (bytes[0] != address)
        expected.ErrorCode = 2;
    return expected;
}
