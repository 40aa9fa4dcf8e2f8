/*
 * Explains the bytes of an RTU frame in words. DecodeFrame first settles whether a CRC ends the
 * bytes, then passes what precedes it to Readings, which compares its length with the request and
 * answer layouts of its function. Each layout that fits is laid out by its own function through a
 * TReadingBuilder, so the same bytes can give two readings. Those functions index the body
 * directly and rely on that length match having come first. DecodedText then turns the finished
 * result into lines.
 */
#include "modbus/FrameDecoder.h"

#include <cstdio>
#include <functional>

namespace {

std::string HexByte(std::uint8_t byte)
{
    // Two digits and the terminator.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string HexBytes(const ByteString& bytes, std::size_t from, std::size_t count)
{
    std::string text;
    // Stops at the end of bytes too, so a range reaching past it gives a shorter text.
    for (std::size_t i = from; i < from + count && i < bytes.size(); ++i)
        text += (text.empty() ? "" : " ") + HexByte(bytes[i]);
    return text;
}

// Joins two bytes high byte first: 01 2C gives 1 * 256 + 44 = 300. Both bytes must be there.
int Word(const ByteString& body, std::size_t at)
{
    return body[at] * 256 + body[at + 1];
}

std::string FunctionText(std::uint8_t function)
{
    // Room for three digits and the terminator, enough for any byte; 3 is written as 03.
    char code[4];
    std::snprintf(code, sizeof code, "%02d", function);
    const char* name = FunctionName(function);
    return name ? std::string(code) + " " + name : std::string(code) + " (no function it speaks)";
}

// The fields of one reading, laid over the body (address and PDU, without the CRC).
class TReadingBuilder {
public:
    // Needs a body of at least two bytes. The builder keeps a reference to it, so the body must
    // outlive the builder.
    TReadingBuilder(const ByteString& body, TFrameRole role, const std::string& what) : Body(body)
    {
        Reading.Role = role;
        // The exception bit is dropped, so 83 is titled as function 03; the Function field below
        // still says that it was an exception.
        Reading.Function = static_cast<std::uint8_t>(body[1] & 0x7F);
        Reading.Title = FunctionText(Reading.Function) + ": " + what;
        Add("Address", 0, 1, AddressText(body[0]));
        Add("Function", 1, 1,
            FunctionText(Reading.Function) + (body[1] & 0x80 ? ", exception" : ""));
    }

    void Add(const std::string& name, std::size_t offset, std::size_t length, std::string value)
    {
        Reading.Fields.push_back({name, offset, length, std::move(value)});
    }
    // A 16-bit field, its number and its bytes.
    int AddWord(const std::string& name, std::size_t offset)
    {
        // The number is returned as well as shown, so that callers can check it. The bytes 00 0A
        // appear as "10 (00 0A)".
        const int value = Word(Body, offset);
        Add(name, offset, 2, std::to_string(value) + " (" + HexBytes(Body, offset, 2) + ")");
        return value;
    }
    void Note(std::string note) { Reading.Notes.push_back(std::move(note)); }
    // Moves the reading out, so it is the last call on a builder.
    TFrameReading Take() { return std::move(Reading); }

private:
    static std::string AddressText(std::uint8_t address)
    {
        if (address == 0)
            return "0 (broadcast)";
        return std::to_string(address) + (address > 247 ? " (reserved)" : "");
    }

    const ByteString& Body;
    TFrameReading Reading;
};

// The function must be one with a quantity, since ProtocolLimit gives 0 for the others. For
// function 03 a quantity of 125 passes and 126 is noted.
void NoteQuantity(TReadingBuilder& reading, std::uint8_t function, int quantity)
{
    const int limit = ProtocolLimit(function);
    if (quantity < 1 || quantity > limit)
        reading.Note("the quantity " + std::to_string(quantity) + " lies outside 1 to "
                     + std::to_string(limit) + ": exception 03");
}

// Gives each byte a field of its own, lowest bit first, as the protocol packs them: 05 becomes "1
// 0 1 0 0 0 0 0 (05)". Padding bits in the last byte are shown too, because an answer does not say
// how many bits were asked for.
void AddBits(TReadingBuilder& reading, const ByteString& body, std::size_t from, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        std::string bits;
        for (int bit = 0; bit < 8; ++bit)
            bits += (bit ? " " : "") + std::to_string((body[from + i] >> bit) & 1);
        reading.Add("Bits " + std::to_string(8 * i) + " to " + std::to_string(8 * i + 7), from + i,
                    1, bits + " (" + HexByte(body[from + i]) + ")");
    }
}

void AddRegisters(TReadingBuilder& reading, std::size_t from, std::size_t bytes)
{
    // Comparing i + 1 keeps a lone last byte from being read as half a register, and a count of 0
    // from wrapping around. Five bytes give Value 0 and Value 1, then the note below.
    for (std::size_t i = 0; i + 1 < bytes; i += 2)
        reading.AddWord("Value " + std::to_string(i / 2), from + i);
    if (bytes % 2 != 0)
        reading.Note("an odd byte count cannot carry whole registers");
}

void ReadRequest(const ByteString& body, std::vector<TFrameReading>& readings)
{
    TReadingBuilder reading(body, TFrameRole::Request, "request");
    reading.AddWord("Start", 2);
    // AddWord runs first, as the argument, so the quantity is listed even when it is then noted as
    // out of range.
    NoteQuantity(reading, body[1], reading.AddWord("Quantity", 4));
    readings.push_back(reading.Take());
}

// The values are numbered from 0, not by register or coil address, since an answer does not repeat
// the start.
void ReadAnswer(const ByteString& body, std::vector<TFrameReading>& readings)
{
    TReadingBuilder reading(body, TFrameRole::Answer, "answer");
    const std::size_t count = body[2];
    reading.Add("Byte count", 2, 1, std::to_string(count));
    if (ReadsBits(body[1]))
        AddBits(reading, body, 3, count);
    else
        AddRegisters(reading, 3, count);
    readings.push_back(reading.Take());
}

void SingleWrite(const ByteString& body, std::vector<TFrameReading>& readings)
{
    TReadingBuilder reading(body, TFrameRole::Request, "request, or its echo as the answer");
    const bool coil = body[1] == WriteSingleCoil;
    reading.AddWord(coil ? "Coil" : "Register", 2);
    const int value = Word(body, 4);
    if (coil) {
        // Only the two values the protocol defines get a word: FF 00 is on, 00 00 is off. A null
        // state leaves the bare bytes and leads to the note.
        const char* state = value == CoilOn ? "on" : value == 0 ? "off" : nullptr;
        reading.Add("Value", 4, 2,
                    HexBytes(body, 4, 2) + (state ? std::string(" (") + state + ")" : ""));
        if (!state)
            reading.Note("a coil's value is FF 00 or 00 00: exception 03");
    } else {
        reading.AddWord("Value", 4);
    }
    readings.push_back(reading.Take());
}

void BlockWriteRequest(const ByteString& body, std::vector<TFrameReading>& readings)
{
    TReadingBuilder reading(body, TFrameRole::Request, "request");
    const std::uint8_t function = body[1];
    reading.AddWord("Start", 2);
    const int quantity = reading.AddWord("Quantity", 4);
    NoteQuantity(reading, function, quantity);
    const std::size_t count = body[6];
    reading.Add("Byte count", 6, 1, std::to_string(count));
    // Coils are packed eight to a byte and rounded up, registers take two bytes each: 10 coils
    // need (10 + 7) / 8 = 2 bytes, 10 registers need 20.
    const auto needed = static_cast<std::size_t>(function == WriteMultipleCoils ? (quantity + 7) / 8
                                                                                : 2 * quantity);
    if (needed != count)
        reading.Note("the byte count for " + std::to_string(quantity) + " items is "
                     + std::to_string(needed) + ": exception 03");
    // The values are laid out by the byte count the frame carries, not by the one its quantity
    // needs, because the frame's length was matched and the two may disagree.
    if (function == WriteMultipleCoils)
        AddBits(reading, body, 7, count);
    else
        AddRegisters(reading, 7, count);
    readings.push_back(reading.Take());
}

// The answer confirms only the start and the quantity; the values written do not come back.
void BlockWriteAnswer(const ByteString& body, std::vector<TFrameReading>& readings)
{
    TReadingBuilder reading(body, TFrameRole::Answer, "answer");
    reading.AddWord("Start", 2);
    reading.AddWord("Quantity", 4);
    readings.push_back(reading.Take());
}

void ServerIdAnswer(const ByteString& body, std::vector<TFrameReading>& readings)
{
    TReadingBuilder reading(body, TFrameRole::Answer, "answer");
    const std::size_t count = body[2];
    reading.Add("Byte count", 2, 1, std::to_string(count));
    // Only the run indicator's place is fixed by the protocol when the id is one byte long, as
    // it usually is; the rest is the device's own.
    if (count >= 1)
        reading.Add("Server ID", 3, 1, HexByte(body[3]));
    // Each part is added only if the byte count reaches it, so an empty or one-byte id gives fewer
    // fields.
    if (count >= 2) {
        const std::uint8_t run = body[4];
        reading.Add("Run indicator", 4, 1, HexByte(run) + RunIndicatorText(run));
    }
    // Above 2 the unsigned count - 2 cannot wrap. The data runs to the end of body, which holds no
    // CRC here.
    if (count > 2)
        reading.Add("Additional data", 5, count - 2,
                    PrintableText(ByteString(body.begin() + 5, body.end())));
    readings.push_back(reading.Take());
}

void DeviceIdRequest(const ByteString& body, std::vector<TFrameReading>& readings)
{
    TReadingBuilder reading(body, TFrameRole::Request, "Read Device Identification request");
    reading.Add("MEI type", 2, 1, "14 (Read Device Identification)");
    reading.Add("Read code", 3, 1, std::to_string(body[3]));
    reading.Add("Object", 4, 1, std::to_string(body[4]));
    // The request is still laid out in full; a code outside the range only adds a note.
    if (body[3] < 1 || body[3] > 4)
        reading.Note("the read code is 1 to 4: exception 03");
    readings.push_back(reading.Take());
}

void DeviceIdAnswer(const ByteString& body, std::vector<TFrameReading>& readings)
{
    TReadingBuilder reading(body, TFrameRole::Answer, "Read Device Identification answer");
    reading.Add("MEI type", 2, 1, "14 (Read Device Identification)");
    reading.Add("Read code", 3, 1, std::to_string(body[3]));
    reading.Add("Conformity", 4, 1, HexByte(body[4]));
    reading.Add("More follows", 5, 1, HexByte(body[5]));
    reading.Add("Next object", 6, 1, std::to_string(body[6]));
    reading.Add("Objects", 7, 1, std::to_string(body[7]));
    // The objects follow the eight fixed bytes, each as an id, a length and that many bytes of
    // text. An object at 8 with length 5 covers 8 to 14, so the next begins at 15.
    std::size_t at = 8;
    for (std::size_t object = 0; object < body[7]; ++object) {
        const std::uint8_t id = body[at];
        const std::size_t length = body[at + 1];
        const char* name = DeviceObjectName(id);
        // The field covers the id and length bytes as well as the text, hence 2 + length. An
        // object without a name is shown by its number alone.
        reading.Add(
            std::string("Object ") + std::to_string(id) + (name ? std::string(" ") + name : ""), at,
            2 + length,
            PrintableText(ByteString(body.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                     body.begin() + static_cast<std::ptrdiff_t>(at + 2 + length))));
        at += 2 + length;
    }
    readings.push_back(reading.Take());
}

// The body is three bytes: the address, the function with its high bit set, and the code. A code
// without a name is shown as a number.
void ExceptionAnswer(const ByteString& body, std::vector<TFrameReading>& readings)
{
    TReadingBuilder reading(body, TFrameRole::Exception, "exception");
    const char* name = ExceptionName(body[2]);
    reading.Add("Exception code", 2, 1,
                std::to_string(body[2]) + (name ? std::string(" (") + name + ")" : ""));
    readings.push_back(reading.Take());
}

// Every reading whose layout fits body, which is the frame without its CRC.
std::vector<TFrameReading> Readings(const ByteString& body)
{
    std::vector<TFrameReading> readings;
    // Without both an address and a function there is nothing to choose a layout by.
    if (body.size() < 2)
        return readings;
    const std::uint8_t function = body[1];
    const std::size_t size = body.size();
    // The lengths as the master and the slave frame them, each with its CRC.
    ByteString framed = body;
    // Two more bytes make the size comparable with lengths that count the CRC: a read request of 6
    // bytes is measured as 8.
    framed.resize(size + 2);
    const bool requestFits = RequestLength(framed) == size + 2;
    const bool answerFits = ResponseLength(framed) == size + 2;
    // Only an answer carries the exception bit, so no request layout is tried.
    if ((function & 0x80) != 0) {
        if (answerFits)
            ExceptionAnswer(body, readings);
        return readings;
    }
    // Both tests are needed, as one body can fit both ways. 01 01 03 00 00 08 is a request for 8
    // coils from 768, and also an answer whose byte count of 3 covers 00 00 08.
    if (ReadsBits(function) || ReadsRegisters(function)) {
        if (requestFits)
            ReadRequest(body, readings);
        if (answerFits)
            ReadAnswer(body, readings);
    } else if (function == WriteSingleCoil || function == WriteSingleRegister) {
        if (requestFits)
            SingleWrite(body, readings);
    } else if (WritesBlock(function)) {
        if (requestFits)
            BlockWriteRequest(body, readings);
        if (answerFits)
            BlockWriteAnswer(body, readings);
    } else if (function == ReportServerId) {
        // The request has no data of its own, so the address and function that the constructor
        // adds are the whole reading.
        if (requestFits)
            readings.push_back(TReadingBuilder(body, TFrameRole::Request, "request").Take());
        if (answerFits)
            ServerIdAnswer(body, readings);
    } else if (function == EncapsulatedInterface) {
        if (requestFits)
            DeviceIdRequest(body, readings);
        if (answerFits)
            DeviceIdAnswer(body, readings);
    }
    return readings;
}

// Needs at least two bytes; DecodeFrame calls it only when CrcPresent is set, which implies them.
ByteString WithoutCrc(const ByteString& bytes)
{
    return ByteString(bytes.begin(), bytes.end() - 2);
}

} // namespace

const char* DeviceObjectName(std::uint8_t id)
{
    switch (id) {
    case 0: return "VendorName";
    case 1: return "ProductCode";
    case 2: return "MajorMinorRevision";
    case 3: return "VendorUrl";
    case 4: return "ProductName";
    case 5: return "ModelName";
    case 6: return "UserApplicationName";
    default: return nullptr;
    }
}

// The leading space lets callers append the text straight after the hex byte.
const char* RunIndicatorText(std::uint8_t run)
{
    return run == 0xFF ? " (on)" : run == 0 ? " (off)" : "";
}

TDecodedFrame DecodeFrame(const ByteString& bytes, TCrcPresence crc,
                          std::optional<std::uint8_t> pollAddress,
                          std::optional<std::uint8_t> pollFunction)
{
    TDecodedFrame frame;
    frame.Bytes = bytes;
    // An address, a function and a CRC make four bytes; with Auto, anything shorter is taken to
    // have no CRC.
    const bool crcFits = bytes.size() >= 4;
    if (crc == TCrcPresence::Auto) {
        // Frames on the line end with a CRC, so only bytes that a layout fits as they stand are
        // taken to have none.
        frame.CrcPresent = crcFits && (CrcMatches(bytes) || Readings(bytes).empty());
    } else {
        // When the caller says a CRC is present, it is split off even if it does not match, so
        // that the mismatch can be reported. Fewer than two bytes cannot hold one.
        frame.CrcPresent = crc == TCrcPresence::Present && bytes.size() >= 2;
    }
    const ByteString body = frame.CrcPresent ? WithoutCrc(bytes) : bytes;
    // Computed over the body in either case, so it is at hand both to compare with a wrong CRC and
    // to show what a frame without one would need.
    frame.ExpectedCrc = ModbusCRC(body);
    frame.CrcGood = frame.CrcPresent && CrcMatches(bytes);
    frame.Readings = Readings(body);
    // value_or evaluates its argument even when the caller gave a value, so the size checks here
    // and below are needed for short input in every case.
    frame.PollAddress = pollAddress.value_or(bytes.empty() ? 0 : bytes[0]);
    frame.PollFunction = pollFunction.value_or(bytes.size() < 2 ? 0 : bytes[1] & 0x7F);
    // Takes the bytes as they were given, not body, because the poll classifies whole frames with
    // their CRC.
    ClassifyResponse(true, bytes, frame.PollAddress, frame.PollFunction, frame.Classification);
    return frame;
}

std::string ClassificationText(const TMBFrame& frame)
{
    const char* name = "no fault";
    switch (frame.ErrorCode) {
    // An empty Raw has the same code as a wrong length, but is worded as silence.
    case LengthError: name = frame.Raw.empty() ? "no answer" : "length"; break;
    case AddressError: name = "address"; break;
    case FunctionError: name = "function"; break;
    case DataLengthError: name = "data length"; break;
    case CrcError: name = "CRC"; break;
    }
    std::string text = std::to_string(frame.ErrorCode) + " (" + name + ")";
    // Added beside the code, not in place of it, as an exception is reported separately from the
    // frame's faults.
    if (frame.ExceptionCode != 0)
        text += ", exception " + std::to_string(frame.ExceptionCode);
    return text;
}

std::string DecodedText(const TDecodedFrame& frame)
{
    std::string text = "Bytes: " + HexBytes(frame.Bytes, 0, frame.Bytes.size()) + "\n";
    // The two bytes are printed in the order ModbusCRC returns them, so they can be compared
    // directly with the frame's last two.
    const std::string expected = HexBytes(frame.ExpectedCrc, 0, 2);
    if (!frame.CrcPresent)
        text += "CRC: none; with one the frame would end " + expected + "\n";
    else if (frame.CrcGood)
        text += "CRC: " + expected + ", matches\n";
    else
        text += "CRC: " + HexBytes(frame.Bytes, frame.Bytes.size() - 2, 2)
                + ", does not match: " + expected + " expected\n";
    // The CRC lines above and the classification below are written even when no reading fits.
    if (frame.Readings.empty())
        text += "No layout of a function this tool speaks fits these bytes\n";
    for (const TFrameReading& reading : frame.Readings) {
        text += "\n" + reading.Title + "\n";
        for (const TFrameField& field : reading.Fields)
            text += "  " + field.Name + ": " + field.Value + "\n";
        for (const std::string& note : reading.Notes)
            text += "  Note: " + note + "\n";
    }
    // With both numbers at 255 the text takes 54 characters and the terminator, so it fits.
    char poll[64];
    std::snprintf(poll, sizeof poll,
                  "\nAs an answer to a poll of address %d, function %02d: ", frame.PollAddress,
                  frame.PollFunction);
    return text + poll + ClassificationText(frame.Classification) + "\n";
}

std::string PrintableText(const ByteString& bytes)
{
    std::string text;
    for (const std::uint8_t byte : bytes) {
        // Doubling the backslash keeps the escapes unambiguous: the four characters \x41 sent by a
        // device come out as \\x41, while a byte 0A becomes \x0A.
        if (byte == '\\')
            text += "\\\\";
        else if (byte >= 0x20 && byte < 0x7F)
            text += static_cast<char>(byte);
        else
            text += "\\x" + HexByte(byte);
    }
    return text;
}
