// The frame decoder over frames of every function, the hex text of the raw send, and the raw
// send itself through a scripted port and against the simulated slave.
#include "modbus/RawRequest.h"
#include "serial/ComPorts.h"
#include "support/NamedRow.h"
#include "support/ScriptedPort.h"
#include "tests/modbus/HexBytes.h"
#include "tools/slave/SlaveLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// How Framed ends a row's bytes. BadCrc keeps the full length with a wrong last byte, while NoCrc
// leaves the frame two bytes shorter. The decoder tells the two apart: the same request of six
// bytes is expected as "CRC bad" with the one and "no CRC" with the other.
enum class TTail { GoodCrc, BadCrc, NoCrc };

// One case of the decoder table: what Framed builds the bytes from, what DecodeFrame is told about
// them, and the text that Brief must give for the result.
struct TDecodeRow : TNamedRow {
    // Address and PDU; the tail makes the frame.
    std::string Body;
    TTail Tail = TTail::GoodCrc;
    // The decoding in brief: the CRC, each reading with its fields after address and function
    // and its notes, then the classification.
    std::string Expected;
    // Auto leaves it to the decoder whether the last two bytes are a CRC; the other values state
    // it, even against the bytes.
    TCrcPresence Presence = TCrcPresence::Auto;
    // The poll that the frame is held against as an answer. Left empty, there is nothing to
    // compare with, so an answer from address 11 hex counts as no fault; with address 1 given, a
    // frame from there is classified 2 (address).
    std::optional<std::uint8_t> PollAddress = {};
    std::optional<std::uint8_t> PollFunction = {};
};

// Turns a row into the bytes handed to the decoder. For the body 01 83 02 a good tail is C0 F1, a
// bad one C0 F0, and without a tail the three bytes stay as they are.
ByteString Framed(const TDecodeRow& row)
{
    ByteString bytes = Bytes(row.Body);
    if (row.Tail == TTail::NoCrc)
        return bytes;
    bytes = WithModbusCRC(bytes);
    // Flipping one bit of the last byte makes the CRC wrong for certain and leaves the length
    // alone, so that the same layouts still fit and just the CRC verdict changes.
    if (row.Tail == TTail::BadCrc)
        bytes.back() ^= 0x01;
    return bytes;
}

// Folds a decoded frame into one line, so that a single comparison covers the CRC verdict, the
// number and order of the readings, their fields and notes, and the classification. A reading too
// many fails a row just as a missing one does.
std::string Brief(const TDecodedFrame& frame)
{
    // CrcPresent comes first, as CrcGood has a meaning only for a frame that has a CRC.
    std::string text = !frame.CrcPresent ? "no CRC" : frame.CrcGood ? "CRC good" : "CRC bad";
    // A frame can have several readings when its length fits both request and answer, or none at
    // all; then the CRC is followed directly by the classification, as in "CRC good | 0 (no
    // fault)".
    for (const TFrameReading& reading : frame.Readings) {
        text += " | " + reading.Title + " [";
        // Fields 0 and 1 are the address and the function, which the rows leave out. A reading
        // with just those two gives empty brackets, as the Report Server ID request does.
        for (std::size_t i = 2; i < reading.Fields.size(); ++i)
            text += (i == 2 ? "" : "; ") + reading.Fields[i].Name + "=" + reading.Fields[i].Value;
        text += "]";
        // Each note is marked with an exclamation mark behind the brackets, which keeps it apart
        // from the field values.
        for (const std::string& note : reading.Notes)
            text += " !" + note;
    }
    return text + " | " + ClassificationText(frame.Classification);
}

// Carries no state of its own; the rows below supply everything the test needs.
class DecodeFrameTable : public testing::TestWithParam<TDecodeRow> {};

TEST_P(DecodeFrameTable, ReadsEveryLayoutThatFits)
{
    const TDecodeRow& row = GetParam();
    // The decoder gets raw bytes and the optional hints, not the tail the row was built with, so
    // the CRC verdict in the text is its own finding.
    const TDecodedFrame frame =
        DecodeFrame(Framed(row), row.Presence, row.PollAddress, row.PollFunction);
    EXPECT_EQ(Brief(frame), row.Expected);
}

// Makes a row with the defaults for presence and poll. Polled and Presence wrap the result where a
// case needs more, which keeps the plain rows short.
TDecodeRow Row(std::string name, std::string body, TTail tail, std::string expected)
{
    TDecodeRow row;
    row.Name = std::move(name);
    row.Body = std::move(body);
    row.Tail = tail;
    row.Expected = std::move(expected);
    return row;
}

// Adds the poll to a row, which is taken by value and returned changed, so that the call can wrap
// Row inside the table. Polling function 6 and getting a good answer of function 3 from the right
// address is expected as 3 (function).
TDecodeRow Polled(TDecodeRow row, std::uint8_t address, std::uint8_t function)
{
    row.PollAddress = address;
    row.PollFunction = function;
    return row;
}

// Overrides the decoder's own judgement about the CRC. Said to be absent, the two CRC bytes count
// as data: the write of six bytes becomes eight, no layout fits and no reading is left. Said to be
// present on six bytes without one, the last two are taken for a CRC and fail.
TDecodeRow Presence(TDecodeRow row, TCrcPresence presence)
{
    row.Presence = presence;
    return row;
}

// Unscoped short names for the tails, so that a table row stays readable.
constexpr TTail Good = TTail::GoodCrc;
constexpr TTail Bad = TTail::BadCrc;
constexpr TTail None = TTail::NoCrc;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Frames, DecodeFrameTable, testing::Values(
    // A request read as an answer has a byte count of 0 that its length contradicts.
    Row("read_coils_request", "01 01 00 13 00 25", Good,
        "CRC good | 01 Read Coils: request [Start=19 (00 13); Quantity=37 (00 25)]"
        " | 4 (data length)"),
    Row("read_coils_answer", "01 01 02 CD 01", Good,
        "CRC good | 01 Read Coils: answer [Byte count=2; Bits 0 to 7=1 0 1 1 0 0 1 1 (CD);"
        " Bits 8 to 15=1 0 0 0 0 0 0 0 (01)] | 0 (no fault)"),
    Row("read_discrete_inputs_request_of_2001", "01 02 00 00 07 D1", Good,
        "CRC good | 02 Read Discrete Inputs: request [Start=0 (00 00); Quantity=2001 (07 D1)]"
        " !the quantity 2001 lies outside 1 to 2000: exception 03 | 4 (data length)"),
    Row("read_discrete_inputs_answer", "01 02 01 05", Good,
        "CRC good | 02 Read Discrete Inputs: answer [Byte count=1;"
        " Bits 0 to 7=1 0 1 0 0 0 0 0 (05)] | 0 (no fault)"),
    Row("read_holding_registers_request", "11 03 00 6B 00 03", Good,
        "CRC good | 03 Read Holding Registers: request [Start=107 (00 6B); Quantity=3 (00 03)]"
        " | 4 (data length)"),
    Row("read_holding_registers_request_with_a_bad_crc", "11 03 00 6B 00 03", Bad,
        "CRC bad | 03 Read Holding Registers: request [Start=107 (00 6B); Quantity=3 (00 03)]"
        " | 5 (CRC)"),
    Row("read_holding_registers_request_without_crc", "11 03 00 6B 00 03", None,
        "no CRC | 03 Read Holding Registers: request [Start=107 (00 6B); Quantity=3 (00 03)]"
        " | 5 (CRC)"),
    Row("read_holding_registers_answer", "11 03 04 02 2B 00 64", Good,
        "CRC good | 03 Read Holding Registers: answer [Byte count=4; Value 0=555 (02 2B);"
        " Value 1=100 (00 64)] | 0 (no fault)"),
    Row("read_holding_registers_answer_with_a_bad_crc", "11 03 04 02 2B 00 64", Bad,
        "CRC bad | 03 Read Holding Registers: answer [Byte count=4; Value 0=555 (02 2B);"
        " Value 1=100 (00 64)] | 5 (CRC)"),
    // Both layouts fit 8 bytes only with a byte count of 3, which no register answer has.
    Row("read_input_registers_request_or_odd_answer", "01 04 03 00 01 02", Good,
        "CRC good | 04 Read Input Registers: request [Start=768 (03 00); Quantity=258 (01 02)]"
        " !the quantity 258 lies outside 1 to 125: exception 03"
        " | 04 Read Input Registers: answer [Byte count=3; Value 0=1 (00 01)]"
        " !an odd byte count cannot carry whole registers | 0 (no fault)"),
    Row("write_single_coil_on", "01 05 00 AC FF 00", Good,
        "CRC good | 05 Write Single Coil: request, or its echo as the answer"
        " [Coil=172 (00 AC); Value=FF 00 (on)] | 0 (no fault)"),
    Row("write_single_coil_with_no_coil_value", "01 05 00 AC 12 34", Good,
        "CRC good | 05 Write Single Coil: request, or its echo as the answer"
        " [Coil=172 (00 AC); Value=12 34] !a coil's value is FF 00 or 00 00: exception 03"
        " | 0 (no fault)"),
    Row("write_single_register_broadcast", "00 06 00 01 00 03", Good,
        "CRC good | 06 Write Single Register: request, or its echo as the answer"
        " [Register=1 (00 01); Value=3 (00 03)] | 0 (no fault)"),
    Row("write_multiple_coils_request", "01 0F 00 13 00 0A 02 CD 01", Good,
        "CRC good | 15 Write Multiple Coils: request [Start=19 (00 13); Quantity=10 (00 0A);"
        " Byte count=2; Bits 0 to 7=1 0 1 1 0 0 1 1 (CD); Bits 8 to 15=1 0 0 0 0 0 0 0 (01)]"
        " | 0 (no fault)"),
    Row("write_multiple_coils_request_whose_byte_count_disagrees", "01 0F 00 13 00 0A 01 CD",
        Good,
        "CRC good | 15 Write Multiple Coils: request [Start=19 (00 13); Quantity=10 (00 0A);"
        " Byte count=1; Bits 0 to 7=1 0 1 1 0 0 1 1 (CD)]"
        " !the byte count for 10 items is 2: exception 03 | 0 (no fault)"),
    Row("write_multiple_coils_answer", "01 0F 00 13 00 0A", Good,
        "CRC good | 15 Write Multiple Coils: answer [Start=19 (00 13); Quantity=10 (00 0A)]"
        " | 0 (no fault)"),
    Row("write_multiple_registers_request", "01 10 00 01 00 02 04 00 0A 01 02", Good,
        "CRC good | 16 Write Multiple Registers: request [Start=1 (00 01); Quantity=2 (00 02);"
        " Byte count=4; Value 0=10 (00 0A); Value 1=258 (01 02)] | 0 (no fault)"),
    Row("write_multiple_registers_answer_with_a_bad_crc", "01 10 00 01 00 02", Bad,
        "CRC bad | 16 Write Multiple Registers: answer [Start=1 (00 01); Quantity=2 (00 02)]"
        " | 5 (CRC)"),
    Row("report_server_id_request", "01 11", Good,
        "CRC good | 17 Report Server ID: request [] | 1 (length)"),
    Row("report_server_id_answer", "01 11 07 B4 FF 4C 4D 42 3C 0A", Good,
        "CRC good | 17 Report Server ID: answer [Byte count=7; Server ID=B4;"
        " Run indicator=FF (on); Additional data=LMB<\\x0A] | 0 (no fault)"),
    Row("read_device_identification_request", "01 2B 0E 01 00", Good,
        "CRC good | 43 Encapsulated Interface Transport: Read Device Identification request"
        " [MEI type=14 (Read Device Identification); Read code=1; Object=0] | 0 (no fault)"),
    Row("read_device_identification_request_of_code_5", "01 2B 0E 05 00", Good,
        "CRC good | 43 Encapsulated Interface Transport: Read Device Identification request"
        " [MEI type=14 (Read Device Identification); Read code=5; Object=0]"
        " !the read code is 1 to 4: exception 03 | 0 (no fault)"),
    Row("read_device_identification_answer", "01 2B 0E 01 81 00 00 02 00 02 41 42 07 01 5A", Good,
        "CRC good | 43 Encapsulated Interface Transport: Read Device Identification answer"
        " [MEI type=14 (Read Device Identification); Read code=1; Conformity=81;"
        " More follows=00; Next object=0; Objects=2; Object 0 VendorName=AB;"
        " Object 7=Z] | 0 (no fault)"),
    Row("exception_to_read_holding_registers", "01 83 02", Good,
        "CRC good | 03 Read Holding Registers: exception [Exception code=2"
        " (illegal data address)] | 0 (no fault), exception 2"),
    Row("exception_with_a_bad_crc", "01 83 02", Bad,
        "CRC bad | 03 Read Holding Registers: exception [Exception code=2"
        " (illegal data address)] | 5 (CRC), exception 2"),
    Row("exception_code_it_does_not_name", "01 90 0C", Good,
        "CRC good | 16 Write Multiple Registers: exception [Exception code=12]"
        " | 0 (no fault), exception 12"),
    Row("function_it_does_not_speak", "01 07 00", Good, "CRC good | 0 (no fault)"),
    Row("length_no_layout_fits", "01 03 00 0A 00 01 00", Good, "CRC good | 4 (data length)"),
    Row("bytes_that_fit_nothing_end_with_a_bad_crc", "01 03 00 0A 00 01 00", Bad,
        "CRC bad | 5 (CRC)"),
    Polled(Row("answer_from_another_address_than_polled", "11 03 02 00 07", Good,
               "CRC good | 03 Read Holding Registers: answer [Byte count=2; Value 0=7 (00 07)]"
               " | 2 (address)"), 1, 3),
    Polled(Row("answer_of_another_function_than_polled", "01 03 02 12 34", Good,
               "CRC good | 03 Read Holding Registers: answer [Byte count=2;"
               " Value 0=4660 (12 34)] | 3 (function)"), 1, 6),
    Presence(Row("crc_said_to_be_absent_is_read_as_data", "01 06 00 01 00 03", Good,
                 "no CRC | 0 (no fault)"), TCrcPresence::Absent),
    Presence(Row("crc_said_to_be_present_on_bytes_without_one", "01 06 00 01 00 03", None,
                 "CRC bad | 5 (CRC)"), TCrcPresence::Present),
    Row("nothing", "", None, "no CRC | 1 (no answer)")
), TRowName());
// clang-format on

TEST(DecodedText, ShowsTheCrcEachFieldAndThePollsClassification)
{
    // This frame has two faults: its last byte is F0 instead of F1, and it comes from address 1
    // while address 2 was polled. The text must name the CRC fault rather than the address, and
    // still show the exception code.
    const TDecodedFrame frame = DecodeFrame(Bytes("01 83 02 C0 F0"), TCrcPresence::Auto, 2, 3);
    EXPECT_EQ(DecodedText(frame), "Bytes: 01 83 02 C0 F0\n"
                                  "CRC: C0 F0, does not match: C0 F1 expected\n"
                                  "\n"
                                  "03 Read Holding Registers: exception\n"
                                  "  Address: 1\n"
                                  "  Function: 03 Read Holding Registers, exception\n"
                                  "  Exception code: 2 (illegal data address)\n"
                                  "\n"
                                  "As an answer to a poll of address 2, function 03: 5 (CRC), "
                                  "exception 2\n");
    // Without a CRC the text offers the one that would fit. The newlines on both sides of the
    // search text pin the whole line, while the rest of the output is left open here.
    EXPECT_NE(DecodedText(DecodeFrame(Bytes("01 03 00 00 00 0A")))
                  .find("\nCRC: none; with one the frame would end C5 CD\n"),
              std::string::npos);
}

TEST(PrintableText, KeepsPrintableAsciiAndEscapesTheRest)
{
    // 20 and 7E are the two ends of the printable range, and 1B and 7F lie outside it. The
    // backslash is printable but comes out doubled, otherwise a literal \x00 in the data would
    // look like an escaped zero byte. C3 A9, one character in UTF-8, is escaped byte by byte.
    EXPECT_EQ(PrintableText(Bytes("41 20 7E 5C 00 1B 7F C3 A9")),
              "A ~\\\\\\x00\\x1B\\x7F\\xC3\\xA9");
}

// A text as a user may type it, with either the bytes it stands for or the message for its fault.
struct THexRow : TNamedRow {
    std::string Text;
    // The parsed bytes as Hex prints them, in upper case with single spaces. Empty for every
    // faulty text, even where good pairs come before the fault: "01 030" yields nothing, not 01.
    std::string Bytes;
    // Empty when the text is accepted. Positions in the messages count characters from 1, so the G
    // in "01 0G" is at position 5.
    std::string Error;
};

class HexTextTable : public testing::TestWithParam<THexRow> {};

// A group of several digits must have an even number of them, but a lone digit passes as a byte:
// "1 3 0 a" is 01 03 00 0A, while 030 is refused.
TEST_P(HexTextTable, TakesPairsAndSeparatorsOrNamesTheFault)
{
    const THexRow& row = GetParam();
    const THexBytes parsed = ParseHexBytes(row.Text);
    // Both are checked for each row, so that a fault may not leave bytes behind and a good text
    // may not leave a message.
    EXPECT_EQ(parsed.Error, row.Error);
    EXPECT_EQ(Hex(parsed.Bytes), row.Bytes);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, HexTextTable, testing::Values(
    THexRow{{"spaced_pairs"}, "01 03 00 0a", "01 03 00 0A", ""},
    THexRow{{"one_run"}, "0103000A0001", "01 03 00 0A 00 01", ""},
    THexRow{{"separators_of_every_kind"}, " 01,03;00:0A-00\t01\n", "01 03 00 0A 00 01", ""},
    THexRow{{"hex_prefixes"}, "0x01 0X03 0x000A", "01 03 00 0A", ""},
    THexRow{{"lone_digits_are_bytes"}, "1 3 0 a", "01 03 00 0A", ""},
    THexRow{{"empty_text_is_no_bytes"}, "  ", "", ""},
    THexRow{{"odd_group"}, "01 030", "", "the group at position 4 has 3 digits, an odd number"},
    THexRow{{"letter_beyond_f"}, "01 0G", "", "'G' at position 5 is no hex digit"},
    THexRow{{"prefix_without_digits"}, "01 0x", "", "'0x' at position 4 has no digits"},
    THexRow{{"character_beyond_ascii"}, "01 \xC3\xA9", "",
            "the character 0xC3 at position 4 is no hex digit"},
    THexRow{{"control_character"}, "01\x07", "", "the character 0x07 at position 3 is no hex digit"}
), TRowName());
// clang-format on

TEST(RawFrame, AppendsTheCrcOnlyWhenAsked)
{
    // The CRC goes out low byte first, C5 before CD, as Modbus RTU has it.
    EXPECT_EQ(Hex(RawFrame(Bytes("01 03 00 00 00 0A"), true)), "01 03 00 00 00 0A C5 CD");
    EXPECT_EQ(Hex(RawFrame(Bytes("01 03"), false)), "01 03");
}

// The bytes go out as typed, the monitor sees them and the answer, and nothing is counted.
TEST(SendRaw, WritesTheBytesAsTypedAndDecodesTheAnswer)
{
    TScriptedPort script;
    script.Timed = true;
    // The script allows one write and holds one answer, enough for a single exchange without a
    // retry.
    script.WriteResults = {true};
    script.ReadResults = {{true, WithModbusCRC(Bytes("01 03 02 00 07"))}};
    TPollPort port = script.Port();
    std::vector<std::string> rows;
    TLineHooks hooks = RealLineHooks();
    // Just the monitor's hook is replaced; the others stay the real ones. The rows are captured by
    // reference and so must outlive the hooks.
    hooks.AddFrame = [&rows](TFrameDirection direction, TMBFrame frame) {
        rows.push_back((direction == TX ? "TX " : "RX ") + Hex(frame.Raw) + " error "
                       + std::to_string(frame.ErrorCode));
    };
    // Typed without a CRC. RawFrame adds it below, which is why the written bytes and the TX row
    // are compared with the CRC appended.
    const ByteString typed = ParseHexBytes("01 03 00 05 00 01").Bytes;

    const TRawResult result = SendRaw(port, RawFrame(typed, true), 20, hooks);

    // An assertion that ends the test, since the next line reads the first element.
    ASSERT_EQ(script.Written.size(), 1u);
    EXPECT_EQ(Hex(script.Written[0]), Hex(WithModbusCRC(typed)));
    EXPECT_EQ(rows,
              (std::vector<std::string>{
                  "TX " + Hex(WithModbusCRC(typed)) + " error 0",
                  "RX 01 03 02 00 07 " + Hex(ModbusCRC(Bytes("01 03 02 00 07"))) + " error 0"}));
    // The answer has seven bytes with its CRC and a read request has eight, so exactly one reading
    // is left.
    ASSERT_EQ(result.Decoded.Readings.size(), 1u);
    EXPECT_EQ(result.Decoded.Readings[0].Title, "03 Read Holding Registers: answer");
    // An exact figure can be expected because the port is scripted; on a real line it would vary.
    EXPECT_EQ(result.Exchange.Answer.Timing.TurnaroundUs, 1000);
}

TEST(SendRaw, SendsBytesWithoutACrcAsTheyAreAndShowsNoAnswer)
{
    TScriptedPort script;
    script.WriteResults = {true};
    // A read that succeeds but brings no bytes, which stands for a silent line rather than a port
    // failure.
    script.ReadResults = {{true, {}}};
    TPollPort port = script.Port();
    TLineHooks hooks = RealLineHooks();
    // Three bytes that are no whole request and have no CRC: the raw send must neither complete
    // nor refuse them.
    const TRawResult result = SendRaw(port, Bytes("01 03 FF"), 0, hooks);
    EXPECT_EQ(Hex(script.Written.at(0)), "01 03 FF");
    EXPECT_FALSE(result.Exchange.Answered());
    // The silence is still decoded, as an empty frame, and gets the same classification as the
    // empty row of the table.
    EXPECT_EQ(ClassificationText(result.Decoded.Classification), "1 (no answer)");
}

// Against the simulated slave through the real port: a request the poll never sends.
TEST(SendRaw, GetsTheSimulatedSlavesIdentification)
{
    // Declared before the port, so that it is destroyed after it and the device is there as long
    // as the port is open.
    TSimSlaveThread slave;
    TComPort comPort;
    comPort.SetPortName(slave.DevicePath());
    // Setting the name opens the port, so the result is tested here, before the line parameters
    // are set.
    ASSERT_TRUE(comPort.Connected);
    comPort.SetParams(19200, 8, OneStopBit, NoParity);
    comPort.SetReadInterval(20);
    TPollPort port = PollPortOf(comPort);
    // Read code 4 asks for one single object, here object 1. The answer's last field is therefore
    // that object, which the checks below rely on.
    const TRawResult result =
        SendRaw(port, RawFrame(ParseHexBytes("01 2B 0E 04 01").Bytes, true), 0, RealLineHooks());
    // On failure the raw answer is printed, as the number of readings alone would not tell what
    // came back.
    ASSERT_EQ(result.Decoded.Readings.size(), 1u) << Hex(result.Exchange.Answer.Raw);
    const TFrameReading& reading = result.Decoded.Readings[0];
    EXPECT_EQ(reading.Fields.back().Name, "Object 1 ProductCode");
    EXPECT_EQ(reading.Fields.back().Value, "mbtester-slave");
    EXPECT_TRUE(result.Decoded.CrcGood);
}

} // namespace
