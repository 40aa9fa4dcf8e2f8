/*
 * Checks the Modbus RTU codec from both ends: requests are built and sent with their CRC, and
 * answers are measured, checked and taken apart. Frames are written as hex text, which Bytes turns
 * into a ByteString and Hex turns back, so a failed comparison shows readable bytes. The larger
 * tests walk a table of rows and put each row's name in the failure trace. BuildRequest and
 * BuildBlockRequest return frames without a CRC, which SendFrame or WithModbusCRC then appends.
 * ClassifyResponse fills a caller's TMBFrame, and the tests also cover what it does with values
 * left there by an earlier call.
 */
#include "tests/modbus/HexBytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Takes the place of a real port in SendFrame, which needs no more here than WriteBytes and its
// result.
struct RecordingPort {
    ByteString Written;
    bool WriteBytes(const ByteString& bytes)
    {
        // Each write replaces the last, so a test can send twice and compare the second frame
        // alone. A frame written in pieces would leave only its last piece here and fail the
        // comparison.
        Written = bytes;
        return true;
    }
};

// The result is in wire order, low byte first: C5 CD stands for the register value CDC5. With no
// input the register keeps its starting value, FFFF.
TEST(ModbusCRC, KnownVectors)
{
    EXPECT_EQ(Hex(ModbusCRC(Bytes("01 03 00 00 00 0A"))), "C5 CD");
    EXPECT_EQ(Hex(ModbusCRC({})), "FF FF");
    EXPECT_EQ(Hex(ModbusCRC(Bytes("01 83 02"))), "C0 F1");
}

// The high byte is value / 256 and the low byte value % 256, both rounded toward zero and then cut
// to 8 bits. For -1 that is 0 and -1, so 00 FF, where a shift would give FF FF. For -257 it is -1
// and -1, so FF FF. For INT32_MAX the quotient 7FFFFF is cut to FF and the remainder is 255.
TEST(BuildRequest, SplitsFieldsByTruncatingDivision)
{
    struct Row {
        const char* name;
        std::int32_t first;
        std::int32_t second;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"values in range go out big-endian", 1000, 5, "01 03 03 E8 00 05"},
        {"65535 is the largest plain value", 65535, 0, "01 03 FF FF 00 00"},
        {"65536 wraps to zero", 65536, 65537, "01 03 00 00 00 01"},
        {"-1 keeps its sign in the remainder", -1, 0, "01 03 00 FF 00 00"},
        {"-255", -255, 0, "01 03 00 01 00 00"},
        {"-256 is a multiple of 256", -256, 0, "01 03 FF 00 00 00"},
        {"-257", 0, -257, "01 03 00 00 FF FF"},
        {"INT32_MIN", INT32_MIN, 0, "01 03 00 00 00 00"},
        {"INT32_MAX", INT32_MAX, 0, "01 03 FF FF 00 00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Address and function stay fixed at 1 and 3, so only the last four bytes depend on the
        // row.
        EXPECT_EQ(Hex(BuildRequest(1, 3, row.first, row.second)), row.expected);
    }
}

TEST(BuildRequest, TakesLowBitsOfAddressAndFunction)
{
    // 263 and 262 do not fit a byte: they are neither refused nor clamped, only their low 8 bits
    // go out, 07 and 06.
    EXPECT_EQ(Hex(BuildRequest(256 + 7, 256 + 6, 1, 2)), "07 06 00 01 00 02");
}

// The CRC of the first frame is B905 and goes out as 05 B9. The second frame differs only in its
// function byte, which is enough to change the CRC.
TEST(SendFrame, AppendsCrcLowByteFirst)
{
    RecordingPort port;
    ASSERT_TRUE(SendFrame(port, BuildRequest(1, 3, 1000, 5)));
    EXPECT_EQ(Hex(port.Written), "01 03 03 E8 00 05 05 B9");
    ASSERT_TRUE(SendFrame(port, BuildRequest(1, 6, 1000, 5)));
    EXPECT_EQ(Hex(port.Written), "01 06 03 E8 00 05 C9 B9");
}

// After address and function come the start, the quantity, one byte for the byte count, then the
// values. The start is 19 throughout, hence 00 13. Ten coils need (10 + 7) / 8 = 2 bytes: the
// first eight, 1 0 1 1 0 0 1 1, set bits 0, 2, 3, 6 and 7, which make CD, and the other two make
// 01. Registers take two bytes each, so three of them give a byte count of 06.
TEST(BuildBlockRequest, LaysOutQuantityByteCountAndValues)
{
    struct Row {
        const char* name;
        std::int32_t function;
        // One element is one coil for function 15 and one register for function 16, so the
        // vector's size is the quantity sent.
        std::vector<std::int32_t> values;
        const char* expected;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"ten coils, the first in the lowest bit", 15, {1, 0, 1, 1, 0, 0, 1, 1, 1, 0},
         "01 0F 00 13 00 0A 02 CD 01"},
        {"one coil", 15, {1}, "01 0F 00 13 00 01 01 01"},
        {"nine coils take two bytes", 15, {0, 0, 0, 0, 0, 0, 0, 0, 1},
         "01 0F 00 13 00 09 02 00 01"},
        {"any value but 0 sets its coil", 15, {7, -1, 0}, "01 0F 00 13 00 03 01 03"},
        {"registers high byte first", 16, {10, 258}, "01 10 00 13 00 02 04 00 0A 01 02"},
        {"values split as fields are", 16, {-1, -256, 65536},
         "01 10 00 13 00 03 06 00 FF FF 00 00 00"},
        {"no values: quantity and byte count 0", 16, {}, "01 10 00 13 00 00 00"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Hex(BuildBlockRequest(1, row.function, 19, row.values)), row.expected);
    }
}

// The data starts with the byte count, as frame.Data does, and bit numbers skip it: bit i is bit i
// % 8 of data[1 + i / 8]. CD thus reads 1 0 1 1 0 0 1 1, and bit 8 is the lowest bit of 01.
TEST(BitValue, ReadsBitsLeastSignificantFirstAcrossBytes)
{
    const ByteString data = Bytes("02 CD 01");
    std::string bits;
    for (std::size_t i = 0; i < 16; ++i)
        bits += std::to_string(BitValue(data, i));
    EXPECT_EQ(bits, "1011001110000000");
}

ByteString WithBadCrc(ByteString bytes)
{
    ByteString framed = WithModbusCRC(bytes);
    // Inverting the last byte, the CRC's high one, guarantees a mismatch and leaves address,
    // function and data as given.
    framed.back() ^= 0xFF;
    return framed;
}

// When several things are wrong, one code wins, in this order: 1 for fewer than five bytes, 5 for
// the CRC, 4 for the byte count, 3 for the function, 2 for the address. The exception code is
// reported beside it and survives a bad CRC, but not a frame that is too short.
TEST(ClassifyResponse, CodesAndPrecedence)
{
    struct Row {
        const char* name;
        ByteString bytes;
        // The address and function that were asked for; those of the answer are in bytes and may
        // differ.
        std::uint8_t address;
        std::uint8_t function;
        std::uint8_t errorCode;
        std::uint8_t exceptionCode;
        // What lies between the function byte and the CRC, byte count included. It is empty for an
        // exception, a length error or a bad CRC, but kept with codes 2, 3 and 4.
        ByteString data;
    };
    const ByteString goodAnswer = Bytes("01 03 0A 00 01 00 02 00 03 00 04 00 05 CF 24");
    const ByteString exception = Bytes("01 83 02 C0 F1");
    const ByteString answer = WithModbusCRC(Bytes("01 03 02 00 01"));
    // With 00 appended, the last two bytes taken as the CRC are the old high byte and the 00. The
    // old low byte slides into the data, so a byte count of 2 stands before three bytes, which
    // gives code 4.
    ByteString trailingZero = answer;
    trailingZero.push_back(0x00);
    ByteString trailingFF = answer;
    trailingFF.push_back(0xFF);
    ByteString data128(1 + 128, 0x5A);
    // 0x80 is the byte count for the 128 bytes after it. Read as a signed char it would be -128
    // and match nothing.
    data128[0] = 0x80;
    ByteString count128 = Bytes("01 03");
    count128.insert(count128.end(), data128.begin(), data128.end());

    // clang-format off
    const std::vector<Row> rows = {
        {"five registers", goodAnswer, 1, 3, 0, 0, Bytes("0A 00 01 00 02 00 03 00 04 00 05")},
        {"exception to the polled address", exception, 1, 3, 0, 2, {}},
        {"exception with wrong address keeps code 2", exception, 2, 3, 2, 2, {}},
        {"exception to another function gives 3 and keeps its code", exception, 1, 6, 3, 2, {}},
        {"exception with bad CRC keeps its code", Bytes("01 83 02 00 00"), 1, 3, 5, 2, {}},
        {"byte count 0", Bytes("01 03 00 20 F0"), 1, 3, 0, 0, Bytes("00")},
        {"byte count 128 is read unsigned", WithModbusCRC(count128), 1, 3, 0, 0, data128},
        {"03 answer to an 06 request: function error, no count test",
         Bytes("01 03 02 12 34 B5 33"), 1, 6, 3, 0, Bytes("02 12 34")},
        {"wrong address alone",
         WithModbusCRC(Bytes("02 03 02 00 01")), 1, 3, 2, 0, Bytes("02 00 01")},
        {"wrong function outranks wrong address",
         WithModbusCRC(Bytes("02 04 02 00 01")), 1, 3, 3, 0, Bytes("02 00 01")},
        {"bad byte count outranks wrong address",
         WithModbusCRC(Bytes("02 03 04 00 01")), 1, 3, 4, 0, Bytes("04 00 01")},
        {"bad byte count outranks wrong function",
         WithModbusCRC(Bytes("01 04 04 00 01")), 1, 3, 4, 0, Bytes("04 00 01")},
        {"bad CRC outranks wrong address", WithBadCrc(Bytes("02 03 02 00 01")), 1, 3, 5, 0, {}},
        {"bad CRC outranks bad byte count", WithBadCrc(Bytes("01 03 04 00 01")), 1, 3, 5, 0, {}},
        // A valid frame's CRC leaves the register at zero, so one more 00 byte checks out.
        {"trailing 00 passes the CRC, the byte count catches it",
         trailingZero, 1, 3, 4, 0, ByteString(answer.begin() + 2, answer.end() - 1)},
        {"trailing FF breaks the CRC", trailingFF, 1, 3, 5, 0, {}},
        {"06 echo is not compared with the request",
         WithModbusCRC(Bytes("01 06 00 00 12 34")), 1, 6, 0, 0, Bytes("00 00 12 34")},
        {"four bytes are a length error, exception bit ignored",
         Bytes("01 83 02 C0"), 1, 3, 1, 0, {}},
        {"nothing read is a length error", {}, 1, 3, 1, 0, {}},
        // The reads 01, 02 and 04 are tested as 03 is; the writes as 06 is.
        {"01 coils", WithModbusCRC(Bytes("01 01 02 CD 01")), 1, 1, 0, 0, Bytes("02 CD 01")},
        {"02 inputs", WithModbusCRC(Bytes("01 02 01 05")), 1, 2, 0, 0, Bytes("01 05")},
        {"04 input registers",
         WithModbusCRC(Bytes("01 04 02 12 34")), 1, 4, 0, 0, Bytes("02 12 34")},
        {"01 with a byte count short of its bytes",
         WithModbusCRC(Bytes("01 01 01 CD 01")), 1, 1, 4, 0, Bytes("01 CD 01")},
        {"02 with a byte count beyond its bytes",
         WithModbusCRC(Bytes("01 02 03 05")), 1, 2, 4, 0, Bytes("03 05")},
        {"04 with a byte count beyond its bytes",
         WithModbusCRC(Bytes("01 04 04 12 34")), 1, 4, 4, 0, Bytes("04 12 34")},
        {"01 byte count outranks wrong address and function",
         WithModbusCRC(Bytes("02 02 04 00 01")), 1, 1, 4, 0, Bytes("04 00 01")},
        {"04 answer to 03: function error",
         WithModbusCRC(Bytes("01 04 02 12 34")), 1, 3, 3, 0, Bytes("02 12 34")},
        {"01 answer to 02: function error",
         WithModbusCRC(Bytes("01 01 01 05")), 1, 2, 3, 0, Bytes("01 05")},
        {"bad CRC outranks 04's bad byte count",
         WithBadCrc(Bytes("01 04 04 00 01")), 1, 4, 5, 0, {}},
        {"exception to 01 has no byte count to test",
         WithModbusCRC(Bytes("01 81 02")), 1, 1, 0, 2, {}},
        {"exception to 04 from another address", WithModbusCRC(Bytes("02 84 03")), 1, 4, 2, 3, {}},
        {"05 echo", WithModbusCRC(Bytes("01 05 00 AC FF 00")), 1, 5, 0, 0, Bytes("00 AC FF 00")},
        {"15 answer: start and quantity",
         WithModbusCRC(Bytes("01 0F 00 13 00 0A")), 1, 15, 0, 0, Bytes("00 13 00 0A")},
        {"16 answer: start and quantity",
         WithModbusCRC(Bytes("01 10 00 01 00 02")), 1, 16, 0, 0, Bytes("00 01 00 02")},
        {"16 answer of the wrong length has no byte count to test",
         WithModbusCRC(Bytes("01 10 00 01")), 1, 16, 0, 0, Bytes("00 01")},
        {"15 answer to a 16 request: function error",
         WithModbusCRC(Bytes("01 0F 00 01 00 02")), 1, 16, 3, 0, Bytes("00 01 00 02")},
        {"16 answer from another address",
         WithModbusCRC(Bytes("07 10 00 01 00 02")), 1, 16, 2, 0, Bytes("00 01 00 02")},
        {"exception to 16 keeps its code", WithModbusCRC(Bytes("01 90 03")), 1, 16, 0, 3, {}},
        {"exception to 15 with bad CRC", WithBadCrc(Bytes("01 8F 02")), 1, 15, 5, 2, {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new frame for each row keeps one row's result from hiding a field that the next fails
        // to set.
        TMBFrame frame;
        ClassifyResponse(true, row.bytes, row.address, row.function, frame);
        EXPECT_EQ(frame.ErrorCode, row.errorCode);
        EXPECT_EQ(frame.ExceptionCode, row.exceptionCode);
        // Raw holds the bytes as read whatever the verdict, even for frames too short to be taken
        // apart.
        EXPECT_EQ(Hex(frame.Raw), Hex(row.bytes));
        EXPECT_EQ(Hex(frame.Data), Hex(row.data));
    }
}

// The bytes passed form a valid answer, yet a failed read makes them count for nothing: the code
// is 1, as for a length error, and Raw stays empty.
TEST(ClassifyResponse, FailedReadIsNoAnswerWhateverItHolds)
{
    TMBFrame frame;
    // Stale values, set so that the checks below prove they are cleared rather than merely never
    // filled.
    frame.ExceptionCode = 9;
    frame.Data = Bytes("01");
    ClassifyResponse(false, WithModbusCRC(Bytes("01 03 02 00 01")), 1, 3, frame);
    EXPECT_EQ(frame.ErrorCode, 1);
    EXPECT_TRUE(frame.Raw.empty());
    EXPECT_EQ(frame.ExceptionCode, 0);
    EXPECT_TRUE(frame.Data.empty());
}

// The exception leaves code 2 and no data; the answer after it must reset the code to 0 and bring
// its own data.
TEST(ClassifyResponse, OverwritesAnEarlierFrameCompletely)
{
    TMBFrame frame;
    ClassifyResponse(true, Bytes("01 83 02 C0 F1"), 1, 3, frame);
    ClassifyResponse(true, Bytes("01 03 00 20 F0"), 1, 3, frame);
    EXPECT_EQ(frame.ErrorCode, 0);
    EXPECT_EQ(frame.ExceptionCode, 0);
    EXPECT_EQ(Hex(frame.Data), "00");
}

// The result is the whole frame's length, CRC included, or 0 while it cannot be told. Reads give 3
// + byte count + 2, so FA gives 255; write echoes are 8 bytes and exceptions 5. For 43/14 it is a
// lower bound that grows as bytes arrive: 8 of header + 2 of CRC = 10, then 12 once an object is
// announced, then 8 + 5 + 2 + 2 = 17 when the first proves to hold three bytes. A caller has to
// ask again after reading that far.
TEST(ResponseLength, ToldByTheFunctionByteAndTheByteCount)
{
    struct Row {
        const char* name;
        const char* soFar;
        std::size_t expected;
    };
    const std::vector<Row> rows = {
        {"nothing yet", "", 0},
        {"an address alone", "01", 0},
        {"03 before its byte count", "01 03", 0},
        {"03 with 250 value bytes", "01 03 FA", 255},
        {"03 with a byte count of 0", "01 03 00", 5},
        {"03 already whole", "01 03 02 12 34 B5 33", 7},
        {"06 echo", "01 06", 8},
        {"exception", "01 83", 5},
        {"exception to 06", "01 86 02", 5},
        {"another slave's answer is read by its own length", "07 03 04", 9},
        {"01 before its byte count", "01 01", 0},
        {"01 with 250 bytes of coils", "01 01 FA", 255},
        {"02 with 1 byte of inputs", "01 02 01", 6},
        {"04 with 4 value bytes", "01 04 04", 9},
        {"05 echo", "01 05", 8},
        {"15 answer", "01 0F", 8},
        {"16 answer", "01 10", 8},
        {"exception to 16", "01 90", 5},
        {"a function the codec does not know", "01 07 02", 0},
        {"17 with 2 bytes of identification", "01 11 02", 7},
        {"43/14 before its header is whole", "01 2B 0E 01 81", 10},
        {"43/14 with no object", "01 2B 0E 01 81 00 00 00", 10},
        {"43/14 before its first object's length", "01 2B 0E 01 81 00 00 02 00", 12},
        {"43/14 before its second object", "01 2B 0E 01 81 00 00 02 00 03 41 42 43", 17},
        {"43/14 with both objects", "01 2B 0E 01 81 00 00 02 00 03 41 42 43 01 00", 17},
        {"43 with another service is not told", "01 2B 0D 00", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ResponseLength(Bytes(row.soFar)), row.expected);
    }
}

} // namespace
