#include "modbus/PollCycle.h"
#include "tests/modbus/HexBytes.h"
#include "tests/modbus/ScriptedPoll.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

using Read = TScriptedRead;

TPollInputs Inputs(std::int32_t function, std::int32_t first, std::int32_t second,
                   std::int32_t respondDelay, std::int32_t failTryCount)
{
    TPollInputs inputs;
    inputs.Address = 1;
    inputs.Function = function;
    inputs.First = first;
    inputs.Second = second;
    inputs.RespondDelay = respondDelay;
    inputs.FailTryCount = failTryCount;
    return inputs;
}

const std::string Count5 = "TX 01 03 00 64 00 05 " + Hex(ModbusCRC(Bytes("01 03 00 64 00 05")));
const std::string Count1 = "TX 01 03 00 0A 00 01 " + Hex(ModbusCRC(Bytes("01 03 00 0A 00 01")));
const ByteString Answer1 = WithModbusCRC(Bytes("01 03 02 12 34"));
const std::string Answer1Row = "RX code 0 exc 0 [" + Hex(Answer1) + "]";

TEST(PollOnce, Scenarios)
{
    struct Row {
        const char* name;
        TPollInputs inputs;
        std::deque<bool> writes;
        std::deque<Read> reads;
        std::vector<std::string> events;
        std::int32_t attemptIndex;
    };
    const ByteString fiveValues = Bytes("01 03 0A 00 01 00 02 00 03 00 04 00 05 CF 24");
    const ByteString fourValues = WithModbusCRC(Bytes("01 03 08 00 01 00 02 00 03 00 04"));
    const ByteString badCrc = Bytes("01 03 02 12 34 00 00");
    const ByteString echo = WithModbusCRC(Bytes("01 06 03 E8 00 05"));
    const ByteString wrapped = WithModbusCRC(Bytes("01 03 04 00 07 00 08"));
    const std::string count128Tx =
        "TX 01 03 00 0A 00 80 " + Hex(ModbusCRC(Bytes("01 03 00 0A 00 80")));
    const std::string wrappedTx =
        "TX 01 03 FF FF 00 02 " + Hex(ModbusCRC(Bytes("01 03 FF FF 00 02")));

    // clang-format off
    const std::vector<Row> rows = {
        {"slave that never answers uses every attempt",
         Inputs(3, 100, 5, 20, 3),
         {true, true, true},
         {Silence, Silence, Silence},
         {"write", Count5, "Request(0)", "sleep 20", "read", "sleep 20",
          "write", Count5, "Request(1)", "sleep 20", "read", "sleep 20",
          "write", Count5, "Request(2)", "sleep 20", "read", "sleep 20",
          "statistics Requests=3 NoAnswer=3", "RX code 1 exc 0 []", "False(3)"},
         3},
        {"CRC error, then a good answer",
         Inputs(3, 10, 1, 20, 3),
         {true, true},
         {{true, badCrc}, {true, Answer1}},
         {"write", Count1, "Request(0)", "sleep 20", "read", "sleep 20",
          "write", Count1, "Request(1)", "sleep 20", "read",
          "statistics Requests=2 CrcErrors=1", Answer1Row, "register 10 = 4660", "True"},
         1},
        {"exception response is counted and not retried",
         Inputs(3, 10, 1, 20, 3),
         {true},
         {{true, Bytes("01 83 02 C0 F1")}},
         {"write", Count1, "Request(0)", "sleep 20", "read",
          "statistics Requests=1 DeviceErrors=1", "RX code 0 exc 2 [01 83 02 C0 F1]", "True"},
         0},
        {"count 5 answered with 10 bytes fills five registers in order",
         Inputs(3, 100, 5, 20, 1),
         {true},
         {{true, fiveValues}},
         {"write", Count5, "Request(0)", "sleep 20", "read", "statistics Requests=1",
          "RX code 0 exc 0 [" + Hex(fiveValues) + "]", "register 100 = 1", "register 101 = 2",
          "register 102 = 3", "register 103 = 4", "register 104 = 5", "True"},
         0},
        {"count 5 answered with a consistent 8 bytes fills nothing",
         Inputs(3, 100, 5, 20, 1),
         {true},
         {{true, fourValues}},
         {"write", Count5, "Request(0)", "sleep 20", "read", "statistics Requests=1",
          "RX code 0 exc 0 [" + Hex(fourValues) + "]", "True"},
         0},
        {"06 echo fills no register",
         Inputs(6, 1000, 5, 20, 3),
         {true},
         {{true, echo}},
         {"write", "TX 01 06 03 E8 00 05 C9 B9", "Request(0)", "sleep 20", "read",
          "statistics Requests=1", "RX code 0 exc 0 [" + Hex(echo) + "]", "True"},
         0},
        {"failed writes show nothing, count nothing and do not wait",
         Inputs(3, 10, 1, 20, 3),
         {false, false, true},
         {{true, Answer1}},
         {"write failed", "write failed", "write", Count1, "Request(0)", "sleep 20", "read",
          "statistics Requests=1", Answer1Row, "register 10 = 4660", "True"},
         2},
        {"every write failed: no answer, nothing counted",
         Inputs(3, 10, 1, 20, 2),
         {false, false},
         {},
         {"write failed", "write failed", "statistics all 0", "RX code 1 exc 0 []",
          "False(0)"},
         2},
        {"no attempts allowed: no answer, nothing sent",
         Inputs(3, 10, 1, 20, 0),
         {},
         {},
         {"statistics all 0", "RX code 1 exc 0 []", "False(0)"},
         0},
        {"read that fails outright is no answer",
         Inputs(3, 10, 1, 20, 1),
         {true},
         {{false, Answer1}},
         {"write", Count1, "Request(0)", "sleep 20", "read", "sleep 20",
          "statistics Requests=1 NoAnswer=1", "RX code 1 exc 0 []", "False(1)"},
         1},
        {"negative response delay waits 0",
         Inputs(3, 10, 1, -5, 2),
         {true, true},
         {Silence, {true, Answer1}},
         {"write", Count1, "Request(0)", "sleep 0", "read", "sleep 0",
          "write", Count1, "Request(1)", "sleep 0", "read",
          "statistics Requests=2 NoAnswer=1", Answer1Row, "register 10 = 4660", "True"},
         1},
        {"count 128 never matches, not even a byte count of 0",
         Inputs(3, 10, 128, 20, 1),
         {true},
         {{true, Bytes("01 03 00 20 F0")}},
         {"write", count128Tx, "Request(0)", "sleep 20", "read", "statistics Requests=1",
          "RX code 0 exc 0 [01 03 00 20 F0]", "True"},
         0},
        {"register numbers wrap at 65536",
         Inputs(3, 65535, 2, 20, 1),
         {true},
         {{true, wrapped}},
         {"write", wrappedTx, "Request(0)", "sleep 20", "read", "statistics Requests=1",
          "RX code 0 exc 0 [" + Hex(wrapped) + "]", "register 65535 = 7", "register 0 = 8",
          "True"},
         0},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TScriptedPoll fixture;
        fixture.WriteResults = row.writes;
        fixture.ReadResults = row.reads;
        fixture.Run(row.inputs);
        EXPECT_EQ(fixture.Events, row.events);
        EXPECT_EQ(fixture.AttemptIndex, row.attemptIndex);
        const ByteString wire = WithModbusCRC(BuildRequest(row.inputs.Address, row.inputs.Function,
                                                           row.inputs.First, row.inputs.Second));
        for (const ByteString& written : fixture.Written)
            EXPECT_EQ(Hex(written), Hex(wire));
    }
}

TEST(PollOnce, CountsEachInvalidAnswerByItsCode)
{
    TScriptedPoll fixture;
    fixture.WriteResults = {true, true, true, true, true};
    fixture.ReadResults = {
        {true, Bytes("01 03 02 12")},
        {true, WithModbusCRC(Bytes("02 03 02 12 34"))},
        {true, WithModbusCRC(Bytes("01 04 02 12 34"))},
        {true, WithModbusCRC(Bytes("01 03 04 12 34"))},
        {true, Bytes("01 83 02 00 00")},
    };
    fixture.Run(Inputs(3, 10, 1, 0, 5));
    ASSERT_GE(fixture.Events.size(), 3u);
    const auto end = fixture.Events.end();
    EXPECT_EQ(*(end - 3), "statistics Requests=5 LengthErrors=1 AddressErrors=1 CommandErrors=1 "
                          "DataLengthErrors=1 CrcErrors=1 DeviceErrors=1");
    EXPECT_EQ(*(end - 2), "RX code 5 exc 2 [01 83 02 00 00]");
    EXPECT_EQ(*(end - 1), "False(0)");
    EXPECT_EQ(fixture.AttemptIndex, 5);
}

// The port's own wait replaces the sleep before the read, not the one after a failed attempt.
TEST(PollOnce, ReportsTheTimingOfEachAttemptThatReachedTheRead)
{
    TScriptedPoll fixture;
    fixture.Timed = true;
    fixture.WriteResults = {false, true, true};
    fixture.ReadResults = {Silence, {true, Answer1}};
    fixture.Run(Inputs(3, 10, 1, 20, 3));
    EXPECT_EQ(fixture.AttemptTurnarounds, (std::vector<std::int64_t>{1000, 2000}));
    EXPECT_EQ(fixture.ShownTurnaround, 2000);
    EXPECT_EQ(fixture.LengthOfFiveValues, 15u);
    // clang-format off
    const std::vector<std::string> events = {
        "write failed",
        "write", Count1, "Request(0)", "await 20", "read", "sleep 20",
        "write", Count1, "Request(1)", "await 20", "read",
        "statistics Requests=2 NoAnswer=1", Answer1Row, "register 10 = 4660", "True"};
    EXPECT_EQ(fixture.Events, events);
}

TEST(PollOnce, APortThatOnlyReadsBytesReportsNoTiming)
{
    TScriptedPoll fixture;
    fixture.WriteResults = {true};
    fixture.ReadResults = {{true, Answer1}};
    fixture.Run(Inputs(3, 10, 1, 0, 1));
    EXPECT_EQ(fixture.AttemptTurnarounds, (std::vector<std::int64_t>{-1}));
    ASSERT_FALSE(fixture.Events.empty());
    EXPECT_EQ(fixture.Events.back(), "True");
}

// As when the program closes during a poll: no further attempt, but the poll's end is reported.
TEST(PollOnce, ShouldStopEndsTheAttemptsBeforeTheNext)
{
    TScriptedPoll fixture;
    fixture.WriteResults = {true};
    fixture.ReadResults = {Silence};
    TPollPort port = fixture.Port(fixture.Events);
    TPollReports reports = fixture.Reports(fixture.Statistics, fixture.Events);
    reports.ShouldStop = [&fixture] { return fixture.Reads > 0; };
    PollOnce(port, Inputs(3, 100, 5, 20, 3), reports, fixture.Statistics, fixture.AttemptIndex);
    fixture.ExpectUsedUp();
    const std::vector<std::string> events = {
        "write", Count5, "Request(0)", "sleep 20", "read", "sleep 20",
        "statistics Requests=1 NoAnswer=1", "RX code 1 exc 0 []", "False(1)"};
    EXPECT_EQ(fixture.Events, events);
    EXPECT_EQ(fixture.AttemptIndex, 1);
}

TEST(PollOnce, CountersWrapInsteadOfOverflowing)
{
    TScriptedPoll fixture;
    fixture.Statistics.Requests = INT32_MAX;
    fixture.Statistics.NoAnswer = INT32_MAX;
    fixture.WriteResults = {true};
    fixture.ReadResults = {Silence};
    fixture.Run(Inputs(3, 10, 1, 0, 1));
    EXPECT_EQ(fixture.Statistics.Requests, INT32_MIN);
    EXPECT_EQ(fixture.Statistics.NoAnswer, INT32_MIN);
}

TEST(PollPeriodMs, SecondsToTimerPeriod)
{
    struct Row {
        const char* name;
        std::int32_t seconds;
        std::int32_t expected;
    };
    // clang-format on
    const std::vector<Row> rows = {
        {"zero gives no ticks", 0, 0},
        {"one second", 1, 1000},
        {"largest that fits", 2147483, 2147483000},
        {"one more overflows 32 bits: no ticks", 2147484, 0},
        {"INT32_MAX: no ticks", INT32_MAX, 0},
        {"negative: no ticks", -1, 0},
        {"INT32_MIN: no ticks", INT32_MIN, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PollPeriodMs(row.seconds), row.expected);
    }
}

} // namespace
