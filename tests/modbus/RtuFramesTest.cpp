#include "tests/modbus/HexBytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

struct RecordingPort {
    ByteString Written;
    bool WriteBytes(const ByteString& bytes)
    {
        Written = bytes;
        return true;
    }
};

TEST(ModbusCRC, KnownVectors)
{
    EXPECT_EQ(Hex(ModbusCRC(Bytes("01 03 00 00 00 0A"))), "C5 CD");
    EXPECT_EQ(Hex(ModbusCRC({})), "FF FF");
    EXPECT_EQ(Hex(ModbusCRC(Bytes("01 83 02"))), "C0 F1");
}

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
        EXPECT_EQ(Hex(BuildRequest(1, 3, row.first, row.second)), row.expected);
    }
}

TEST(BuildRequest, TakesLowBitsOfAddressAndFunction)
{
    EXPECT_EQ(Hex(BuildRequest(256 + 7, 256 + 6, 1, 2)), "07 06 00 01 00 02");
}

TEST(SendFrame, AppendsCrcLowByteFirst)
{
    RecordingPort port;
    ASSERT_TRUE(SendFrame(port, BuildRequest(1, 3, 1000, 5)));
    EXPECT_EQ(Hex(port.Written), "01 03 03 E8 00 05 05 B9");
    ASSERT_TRUE(SendFrame(port, BuildRequest(1, 6, 1000, 5)));
    EXPECT_EQ(Hex(port.Written), "01 06 03 E8 00 05 C9 B9");
}

ByteString WithBadCrc(ByteString bytes)
{
    ByteString framed = WithModbusCRC(bytes);
    framed.back() ^= 0xFF;
    return framed;
}

TEST(ClassifyResponse, CodesAndPrecedence)
{
    struct Row {
        const char* name;
        ByteString bytes;
        std::uint8_t address;
        std::uint8_t function;
        std::uint8_t errorCode;
        std::uint8_t exceptionCode;
        ByteString data;
    };
    const ByteString goodAnswer = Bytes("01 03 0A 00 01 00 02 00 03 00 04 00 05 CF 24");
    const ByteString exception = Bytes("01 83 02 C0 F1");
    const ByteString answer = WithModbusCRC(Bytes("01 03 02 00 01"));
    ByteString trailingZero = answer;
    trailingZero.push_back(0x00);
    ByteString trailingFF = answer;
    trailingFF.push_back(0xFF);
    ByteString data128(1 + 128, 0x5A);
    data128[0] = 0x80;
    ByteString count128 = Bytes("01 03");
    count128.insert(count128.end(), data128.begin(), data128.end());

    const std::vector<Row> rows = {
        {"five registers", goodAnswer, 1, 3, 0, 0, Bytes("0A 00 01 00 02 00 03 00 04 00 05")},
        {"exception to the polled address", exception, 1, 3, 0, 2, {}},
        {"exception with wrong address keeps code 2", exception, 2, 3, 2, 2, {}},
        {"exception to another function gives 3 and keeps its code", exception, 1, 6, 3, 2, {}},
        {"exception with bad CRC keeps its code", Bytes("01 83 02 00 00"), 1, 3, 5, 2, {}},
        {"byte count 0", Bytes("01 03 00 20 F0"), 1, 3, 0, 0, Bytes("00")},
        {"byte count 128 is read unsigned", WithModbusCRC(count128), 1, 3, 0, 0, data128},
        {"03 answer to an 06 request: function error, no count test", Bytes("01 03 02 12 34 B5 33"),
         1, 6, 3, 0, Bytes("02 12 34")},
        {"wrong address alone", WithModbusCRC(Bytes("02 03 02 00 01")), 1, 3, 2, 0,
         Bytes("02 00 01")},
        {"wrong function outranks wrong address", WithModbusCRC(Bytes("02 04 02 00 01")), 1, 3, 3,
         0, Bytes("02 00 01")},
        {"bad byte count outranks wrong address", WithModbusCRC(Bytes("02 03 04 00 01")), 1, 3, 4,
         0, Bytes("04 00 01")},
        {"bad byte count outranks wrong function", WithModbusCRC(Bytes("01 04 04 00 01")), 1, 3, 4,
         0, Bytes("04 00 01")},
        {"bad CRC outranks wrong address", WithBadCrc(Bytes("02 03 02 00 01")), 1, 3, 5, 0, {}},
        {"bad CRC outranks bad byte count", WithBadCrc(Bytes("01 03 04 00 01")), 1, 3, 5, 0, {}},
        // A valid frame's CRC leaves the register at zero, so one more 00 byte checks out.
        {"trailing 00 passes the CRC, the byte count catches it", trailingZero, 1, 3, 4, 0,
         ByteString(answer.begin() + 2, answer.end() - 1)},
        {"trailing FF breaks the CRC", trailingFF, 1, 3, 5, 0, {}},
        {"06 echo is not compared with the request", WithModbusCRC(Bytes("01 06 00 00 12 34")), 1,
         6, 0, 0, Bytes("00 00 12 34")},
        {"four bytes are a length error, exception bit ignored",
         Bytes("01 83 02 C0"),
         1,
         3,
         1,
         0,
         {}},
        {"nothing read is a length error", {}, 1, 3, 1, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TMBFrame frame;
        ClassifyResponse(true, row.bytes, row.address, row.function, frame);
        EXPECT_EQ(frame.ErrorCode, row.errorCode);
        EXPECT_EQ(frame.ExceptionCode, row.exceptionCode);
        EXPECT_EQ(Hex(frame.Raw), Hex(row.bytes));
        EXPECT_EQ(Hex(frame.Data), Hex(row.data));
    }
}

TEST(ClassifyResponse, FailedReadIsNoAnswerWhateverItHolds)
{
    TMBFrame frame;
    frame.ExceptionCode = 9;
    frame.Data = Bytes("01");
    ClassifyResponse(false, WithModbusCRC(Bytes("01 03 02 00 01")), 1, 3, frame);
    EXPECT_EQ(frame.ErrorCode, 1);
    EXPECT_TRUE(frame.Raw.empty());
    EXPECT_EQ(frame.ExceptionCode, 0);
    EXPECT_TRUE(frame.Data.empty());
}

TEST(ClassifyResponse, OverwritesAnEarlierFrameCompletely)
{
    TMBFrame frame;
    ClassifyResponse(true, Bytes("01 83 02 C0 F1"), 1, 3, frame);
    ClassifyResponse(true, Bytes("01 03 00 20 F0"), 1, 3, frame);
    EXPECT_EQ(frame.ErrorCode, 0);
    EXPECT_EQ(frame.ExceptionCode, 0);
    EXPECT_EQ(Hex(frame.Data), "00");
}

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
        {"a function the codec does not know", "01 04 02", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ResponseLength(Bytes(row.soFar)), row.expected);
    }
}

} // namespace
