#include "modbus/TcpFrames.h"

namespace {

std::uint16_t Field(const ByteString& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] * 256 + bytes[at + 1]);
}

void AppendField(ByteString& bytes, std::size_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// The header's fields up to its length field; the length counts the unit identifier and what
// follows it.
constexpr std::size_t LengthFieldEnd = 6;

} // namespace

ByteString WithMbapHeader(std::uint16_t transaction, const ByteString& request)
{
    ByteString framed;
    AppendField(framed, transaction);
    AppendField(framed, 0);
    AppendField(framed, request.size());
    framed.insert(framed.end(), request.begin(), request.end());
    return framed;
}

TAnswerSoFar MbapAnswerSoFar(std::uint16_t transaction, const ByteString& soFar)
{
    TAnswerSoFar result;
    while (soFar.size() - result.Foreign >= LengthFieldEnd) {
        const std::size_t at = result.Foreign;
        const std::size_t length = LengthFieldEnd + Field(soFar, at + 4);
        if (Field(soFar, at) == transaction || soFar.size() - at < length) {
            result.Length = length;
            return result;
        }
        result.Foreign += length;
    }
    return result;
}

void ClassifyMbapResponse(bool readSucceeded, const ByteString& bytes, std::uint16_t transaction,
                          std::uint8_t address, std::uint8_t function, TMBFrame& frame)
{
    frame = TMBFrame{};
    frame.ErrorCode = LengthError;
    if (!readSucceeded)
        return;
    const std::size_t foreign = MbapAnswerSoFar(transaction, bytes).Foreign;
    frame.Raw.assign(bytes.begin() + static_cast<std::ptrdiff_t>(foreign), bytes.end());
    const ByteString& answer = frame.Raw;
    if (answer.size() < ShortestMbapAnswer)
        return;
    const std::size_t length = answer.size() - LengthFieldEnd;
    if (Field(answer, 2) != 0 || Field(answer, 4) != length) {
        if ((answer[MbapHeaderSize] & 0x80) != 0)
            frame.ExceptionCode = answer[MbapHeaderSize + 1];
        return;
    }
    // Past the header, an answer is an RTU frame without its CRC: the unit identifier stands
    // for the address. The RTU rules judge it, given the CRC it would have had.
    TMBFrame rtu;
    const ByteString unitOnwards(answer.begin() + LengthFieldEnd, answer.end());
    ClassifyResponse(true, WithModbusCRC(unitOnwards), address, function, rtu);
    frame.ErrorCode = rtu.ErrorCode;
    frame.ExceptionCode = rtu.ExceptionCode;
    frame.Data = std::move(rtu.Data);
}
