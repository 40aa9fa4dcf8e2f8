// Input: flags (bits 0-1: the CRC's presence; bit 2: a poll address and function follow), then
// the bytes decoded; the same bytes are also read as hex text.
#include "fuzz/FuzzCheck.h"
#include "modbus/RawRequest.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const std::uint8_t flags = input.Byte();
    const auto presence = static_cast<TCrcPresence>(flags % 3);
    std::optional<std::uint8_t> address;
    std::optional<std::uint8_t> function;
    if ((flags & 4) != 0) {
        address = input.Byte();
        function = input.Byte();
    }
    const ByteString bytes = input.Rest();

    const TDecodedFrame frame = DecodeFrame(bytes, presence, address, function);
    const std::size_t body = frame.CrcPresent ? bytes.size() - 2 : bytes.size();
    Check(!frame.CrcGood || (frame.CrcPresent && CrcMatches(bytes)),
          "a good CRC is one present and matching");
    for (const TFrameReading& reading : frame.Readings) {
        Check(reading.Function == (bytes[1] & 0x7F), "a reading is of the frame's function");
        for (const TFrameField& field : reading.Fields)
            Check(field.Offset + field.Length <= body, "every field lies within the frame");
    }
    Check(DecodedText(frame).starts_with("Bytes: "), "the text shows the bytes first");

    // As hex text: what is taken prints back to text that reads as the same bytes.
    const THexBytes parsed = ParseHexBytes(std::string(bytes.begin(), bytes.end()));
    Check(parsed.Error.empty() || parsed.Bytes.empty(), "a refused text gives no bytes");
    if (parsed.Error.empty()) {
        const std::string text = DecodedText(DecodeFrame(parsed.Bytes)).substr(7);
        const THexBytes again = ParseHexBytes(text.substr(0, text.find('\n')));
        Check(again.Error.empty() && again.Bytes == parsed.Bytes,
              "bytes shown as hex read back as the same bytes");
    }
    return 0;
}
