// Input: flags (bit 0: the read failed; bit 1: over Modbus TCP the request's identifier is one
// past the one the bytes begin with, so their first answer is another request's), polled
// address, requested function, then the bytes read. Each input is classified as RTU and as
// Modbus TCP.
#include "fuzz/FuzzCheck.h"
#include "fuzz/ReferenceFrames.h"
#include "modbus/RtuFrames.h"
#include "modbus/TcpFrames.h"

namespace {

std::uint16_t Field(const ByteString& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] * 256 + bytes[at + 1]);
}

// The same bytes read as a Modbus TCP answer.
void CheckModbusTcp(bool readSucceeded, bool foreign, const ByteString& bytes, std::uint8_t address,
                    std::uint8_t function)
{
    const std::uint16_t own = bytes.size() >= 2 ? Field(bytes, 0) : 0;
    const auto transaction = static_cast<std::uint16_t>(foreign ? own + 1 : own);
    TMBFrame frame;
    frame.ErrorCode = 3;
    frame.Raw = {1, 2, 3};
    ClassifyMbapResponse(readSucceeded, bytes, transaction, address, function, frame);
    const TAnswerSoFar soFar = MbapAnswerSoFar(transaction, bytes);
    Check(soFar.Foreign <= bytes.size(), "no more bytes are foreign than came");
    for (std::size_t at = 0; at < soFar.Foreign; at += 6 + Field(bytes, at + 4))
        Check(Field(bytes, at) != transaction, "only answers to other requests are dropped");
    if (!readSucceeded) {
        Check(frame.Raw.empty() && frame.ErrorCode == LengthError, "a failed read is no answer");
        return;
    }
    Check(
        frame.Raw
            == ByteString(bytes.begin() + static_cast<std::ptrdiff_t>(soFar.Foreign), bytes.end()),
        "Raw holds the bytes after the foreign answers");
    if (frame.Raw.empty())
        Check(frame.ErrorCode == LengthError, "nothing left is no answer");
    if (frame.ErrorCode != NoFrameError)
        return;
    const ByteString& answer = frame.Raw;
    Check(answer.size() >= ShortestMbapAnswer && Field(answer, 0) == transaction
              && Field(answer, 2) == 0 && Field(answer, 4) + 6u == answer.size()
              && answer[6] == address && (answer[7] & 0x7F) == function,
          "an accepted answer has this request's header, unit and function, whole");
    Check(soFar.Length == answer.size(),
          "the port expects an accepted answer to be as long as it is");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const std::uint8_t flags = input.Byte();
    const bool readSucceeded = (flags & 1) == 0;
    const std::uint8_t address = input.Byte();
    const std::uint8_t function = input.Byte();
    const ByteString bytes = input.Rest();

    // Left over from an earlier response, which the classification must replace completely.
    TMBFrame frame;
    frame.ErrorCode = 3;
    frame.Raw = {1, 2, 3};
    frame.ExceptionCode = 7;
    frame.Data = {9};
    ClassifyResponse(readSucceeded, bytes, address, function, frame);

    const TExpectedFrame expected = ExpectedClassification(readSucceeded, bytes, address, function);
    Check(static_cast<int>(frame.ErrorCode) == expected.ErrorCode,
          "error code follows the precedence 1, 5, 4, 3, 2, 0");
    Check(frame.Raw == expected.Raw, "Raw holds every byte read, nothing for a failed read");
    Check(frame.ExceptionCode == expected.ExceptionCode,
          "exception code is the byte after a function with its top bit set");
    Check(frame.Data == expected.Data,
          "Data is the bytes between function and CRC exactly when the CRC matched and no "
          "exception came");
    const bool acceptedRead = ReferenceIsRead(function) && frame.ErrorCode == 0
                              && frame.ExceptionCode == 0;
    if (acceptedRead) {
        Check(!frame.Data.empty() && frame.Data[0] + 1u == frame.Data.size()
                  && frame.Data[0] + 5u == bytes.size(),
              "an accepted 01 to 04 answer's byte count matches its length");
        // Otherwise the port would end the read before the answer, or wait past it.
        Check(ResponseLength(bytes) == bytes.size(),
              "the port expects an accepted read's answer to be as long as it is");
    }
    CheckModbusTcp(readSucceeded, (flags & 2) != 0, bytes, address, function);
    return 0;
}
