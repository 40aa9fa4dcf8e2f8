/*
 * Builds Modbus requests, works out how long a frame will be from its first bytes, and judges a
 * received RTU answer. The request builders put the address in front of a PDU and leave out the
 * CRC, which WithModbusCRC adds. ResponseLength and RequestLength can be asked again as bytes
 * arrive, with 0 meaning that the length is not known. ClassifyResponse checks length, CRC and
 * content in that order and fills the frame, whose Data RegisterValue and BitValue then index.
 */
#include "modbus/RtuFrames.h"

namespace {

// Truncating division keeps the sign in the remainder, so negative fields split the way the
// operator's tool always sent them; every step stays within 32 bits, INT32_MIN included.
void AppendField(ByteString& request, std::int32_t x)
{
    // 300 splits into 1 and 44 and is sent as 01 2C; -1 splits into 0 and -1 and is sent as 00 FF.
    // Of 70000 only the low 16 bits remain, 11 70.
    const std::int32_t q = x / 256;
    const std::int32_t r = x % 256;
    request.push_back(static_cast<std::uint8_t>(q));
    request.push_back(static_cast<std::uint8_t>(r));
}

// The fault of a frame whose CRC matched, in order of precedence: each hides those below it.
TErrorCode ContentError(const ByteString& bytes, const TMBFrame& frame, std::uint8_t address,
                        std::uint8_t function)
{
    const bool read = ReadsBits(function) || ReadsRegisters(function);
    // The 5 bytes besides the data are address, function, byte count and the two of the CRC.
    // Data[0] exists here, because an answer without an exception has at least 5 bytes.
    if (read && frame.ExceptionCode == 0 && frame.Data[0] != bytes.size() - 5)
        return DataLengthError;
    // The mask lets an exception answer match the function it refuses.
    if ((bytes[1] & 0x7F) != function)
        return FunctionError;
    if (bytes[0] != address)
        return AddressError;
    return NoFrameError;
}

// A 43/14 answer: address, 2B, 0E, read code, conformity, more follows, next object, object
// count, then each object as id, length, value; then the CRC. The header's 8 bytes come first,
// and each object's length byte tells how far it reaches.
std::size_t DeviceIdentificationLength(const ByteString& soFar)
{
    constexpr std::size_t Header = 8;
    // Until the header is complete, its length plus the CRC is the least the answer can have.
    if (soFar.size() < Header)
        return Header + 2;
    const std::size_t objects = soFar[7];
    std::size_t at = Header;
    for (std::size_t object = 0; object < objects; ++object) {
        // The next object's length is not in yet, so this is again a minimum: its two leading
        // bytes and the CRC. With one object of 3 bytes the result is 12 after the header, then 15
        // once the length byte is there.
        if (soFar.size() < at + 2)
            return at + 2 + 2;
        at += 2 + std::size_t{soFar[at + 1]};
    }
    return at + 2;
}

} // namespace

ByteString BuildPdu(std::int32_t function, std::int32_t first, std::int32_t second)
{
    ByteString pdu{static_cast<std::uint8_t>(function)};
    AppendField(pdu, first);
    AppendField(pdu, second);
    return pdu;
}

ByteString BuildBlockPdu(std::int32_t function, std::int32_t first,
                         const std::vector<std::int32_t>& values)
{
    const auto quantity = static_cast<std::int32_t>(values.size());
    ByteString pdu = BuildPdu(function, first, quantity);
    if (function == WriteMultipleCoils) {
        pdu.push_back(static_cast<std::uint8_t>((values.size() + 7) / 8));
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Every eighth coil starts a new byte, so back() is the byte being filled, lowest bit
            // first. Of ten coils, the last goes to bit 1 of the second byte.
            if (i % 8 == 0)
                pdu.push_back(0);
            if (values[i] != 0)
                pdu.back() |= static_cast<std::uint8_t>(1u << (i % 8));
        }
    } else {
        pdu.push_back(static_cast<std::uint8_t>(2 * values.size()));
        for (const std::int32_t value : values)
            AppendField(pdu, value);
    }
    return pdu;
}

ByteString BuildRequest(std::int32_t address, std::int32_t function, std::int32_t first,
                        std::int32_t second)
{
    ByteString request{static_cast<std::uint8_t>(address)};
    const ByteString pdu = BuildPdu(function, first, second);
    request.insert(request.end(), pdu.begin(), pdu.end());
    return request;
}

ByteString BuildBlockRequest(std::int32_t address, std::int32_t function, std::int32_t first,
                             const std::vector<std::int32_t>& values)
{
    ByteString request{static_cast<std::uint8_t>(address)};
    const ByteString pdu = BuildBlockPdu(function, first, values);
    request.insert(request.end(), pdu.begin(), pdu.end());
    return request;
}

// Reflected polynomial 0xA001, start 0xFFFF, no final XOR; Modbus RTU sends the low byte first.
ByteString ModbusCRC(const ByteString& bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            // Read before the shift, which drops this bit.
            const bool lowBit = (crc & 1u) != 0;
            crc >>= 1;
            if (lowBit)
                crc ^= 0xA001;
        }
    }
    return {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
}

bool CrcMatches(const ByteString& frame)
{
    // Address, function and CRC make the shortest frame; the test also keeps the iterators below
    // within the frame.
    if (frame.size() < 4)
        return false;
    const ByteString body(frame.begin(), frame.end() - 2);
    return ModbusCRC(body) == ByteString(frame.end() - 2, frame.end());
}

ByteString AddressedPdu(std::uint8_t address, const ByteString& pdu)
{
    ByteString request{address};
    request.insert(request.end(), pdu.begin(), pdu.end());
    return request;
}

ByteString WithModbusCRC(const ByteString& request)
{
    ByteString framed = request;
    const ByteString crc = ModbusCRC(request);
    framed.insert(framed.end(), crc.begin(), crc.end());
    return framed;
}

std::uint16_t RegisterValue(const ByteString& data, std::size_t index)
{
    // Data[0] is the byte count, so items start at 1: register 1 lies in bytes 3 and 4. The caller
    // must keep index within the data.
    return static_cast<std::uint16_t>(data[1 + 2 * index] * 256 + data[2 + 2 * index]);
}

std::uint16_t BitValue(const ByteString& data, std::size_t index)
{
    // Bit 10 is bit 2 of data[2], behind the byte count.
    return static_cast<std::uint16_t>((data[1 + index / 8] >> (index % 8)) & 1u);
}

std::size_t ResponseLength(const ByteString& soFar)
{
    if (soFar.size() < 2)
        return 0;
    const std::uint8_t function = soFar[1];
    // Address, function, exception code and CRC. Tested before the others, as the high bit would
    // keep the function from matching any of them.
    if ((function & 0x80) != 0)
        return 5;
    // The answer to a write carries address, function, two 16-bit fields and the CRC, with no byte
    // count.
    if (IsWrite(function))
        return 8;
    const bool counted = ReadsBits(function) || ReadsRegisters(function)
                         || function == ReportServerId;
    // Three bytes come before the data and two after it: a byte count of 4 makes 9.
    if (counted && soFar.size() >= 3)
        return 5 + std::size_t{soFar[2]};
    if (function == EncapsulatedInterface && soFar.size() >= 3
        && soFar[2] == ReadDeviceIdentification)
        return DeviceIdentificationLength(soFar);
    return 0;
}

std::size_t RequestLength(const ByteString& soFar)
{
    if (soFar.size() < 2)
        return 0;
    const std::uint8_t function = soFar[1];
    // Functions 01 to 06 have requests of one fixed form, two 16-bit fields behind address and
    // function.
    if (function >= ReadCoils && function <= WriteSingleRegister)
        return 8;
    // The byte count is the seventh byte, so the length is known only from there: with a count of
    // 4 it is 7 + 4 + 2 = 13.
    if (WritesBlock(function) && soFar.size() >= 7)
        return 9 + std::size_t{soFar[6]};
    if (function == ReportServerId)
        return 4;
    // Address, function, 0E, read code, object id and CRC.
    if (function == EncapsulatedInterface && soFar.size() >= 3
        && soFar[2] == ReadDeviceIdentification)
        return 7;
    return 0;
}

void ClassifyResponse(bool readSucceeded, const ByteString& bytes, std::uint8_t address,
                      std::uint8_t function, TMBFrame& frame)
{
    // Clears whatever an earlier attempt left in the frame.
    frame = TMBFrame{};
    // A device that has gone away answers nothing, however the read ended.
    if (!readSucceeded) {
        frame.ErrorCode = LengthError;
        return;
    }
    frame.Raw = bytes;
    if (bytes.size() < 5) {
        frame.ErrorCode = LengthError;
        return;
    }
    // Taken before the CRC is checked, so a damaged exception answer keeps its code beside
    // CrcError.
    if ((bytes[1] & 0x80) != 0)
        frame.ExceptionCode = bytes[2];
    if (!CrcMatches(bytes)) {
        frame.ErrorCode = CrcError;
        return;
    }
    // Data keeps the byte count as its first byte and loses the CRC. For an exception it stays
    // empty, which ShowResponse relies on.
    if (frame.ExceptionCode == 0)
        frame.Data.assign(bytes.begin() + 2, bytes.end() - 2);
    frame.ErrorCode = ContentError(bytes, frame, address, function);
}
