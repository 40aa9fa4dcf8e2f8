// Input: flags (bit 0: the read failed), polled address, requested function, then the bytes read.
#include "fuzz/FuzzCheck.h"
#include "fuzz/ReferenceFrames.h"
#include "modbus/RtuFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const bool readSucceeded = (input.Byte() & 1) == 0;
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
    return 0;
}
