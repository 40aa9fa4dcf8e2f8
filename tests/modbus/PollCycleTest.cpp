/*
 * Runs PollOnce against a port whose write and read results are scripted, and compares the log of
 * everything it did with the expected one. A test fills the queues of results first, then runs the
 * poll, then looks at the events, the attempt index and the statistics. The log fixes the order
 * too: write, show the request, wait, read, and at the end the statistics, the answer, the
 * registers and the result. The remaining tests call the functions around a poll directly: the
 * timer period, the request bytes, the warning about quantities and the choice of functions that
 * are sent once.
 */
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

// Values stays at its default here; Block fills it for the functions that write several values.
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

// The event text of a request is its bytes followed by their CRC. 00 64 is register 100 and 00 05
// the count, so this belongs to Inputs(3, 100, 5, ...).
const std::string Count5 = "TX 01 03 00 64 00 05 " + Hex(ModbusCRC(Bytes("01 03 00 64 00 05")));
const std::string Count1 = "TX 01 03 00 0A 00 01 " + Hex(ModbusCRC(Bytes("01 03 00 0A 00 01")));
const ByteString Answer1 = WithModbusCRC(Bytes("01 03 02 12 34"));
// Built from Answer1, so it has to stay below it: constants of one file are initialised in the
// order they are written.
const std::string Answer1Row = "RX code 0 exc 0 [" + Hex(Answer1) + "]";

TEST(PollOnce, Scenarios)
{
    // The queues hold one entry per expected call, and a false write is one that failed.
    // Request(n) numbers the requests that went out, not the attempts: after two failed writes the
    // third attempt still shows Request(0) while attemptIndex is 2. The index is that of the
    // attempt that succeeded, or the number of attempts when none did. False(n) carries the count
    // of missing answers, so it is False(0) when every write failed. An attempt that fails after
    // its read is followed by a sleep, even the last one.
    struct Row {
        const char* name;
        TPollInputs inputs;
        std::deque<bool> writes;
        std::deque<Read> reads;
        std::vector<std::string> events;
        std::int32_t attemptIndex;
    };
    // The byte count 0A is 10, two bytes for each of the five registers asked for, so the
    // registers are filled.
    const ByteString fiveValues = Bytes("01 03 0A 00 01 00 02 00 03 00 04 00 05 CF 24");
    // Correct in itself, with 8 bytes for four registers and a matching CRC, but not what a
    // request for five expects. It ends the poll as a good answer and fills no register.
    const ByteString fourValues = WithModbusCRC(Bytes("01 03 08 00 01 00 02 00 03 00 04"));
    const ByteString badCrc = Bytes("01 03 02 12 34 00 00");
    const ByteString echo = WithModbusCRC(Bytes("01 06 03 E8 00 05"));
    const ByteString wrapped = WithModbusCRC(Bytes("01 03 04 00 07 00 08"));
    // 128 registers would need 256 bytes, which a one-byte count cannot hold: its low 8 bits are
    // 0. The row answers with just such a count of 0 to show that it is not taken for a match.
    const std::string count128Tx =
        "TX 01 03 00 0A 00 80 " + Hex(ModbusCRC(Bytes("01 03 00 0A 00 80")));
    // FF FF is register 65535, so the second register of the answer has no number left above it
    // and goes to 0.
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
        // A fixture for each row, so that counters and events start afresh.
        TScriptedPoll fixture;
        fixture.Port.WriteResults = row.writes;
        fixture.Port.ReadResults = row.reads;
        fixture.Run(row.inputs);
        EXPECT_EQ(fixture.Events, row.events);
        EXPECT_EQ(fixture.AttemptIndex, row.attemptIndex);
        // The log is text made for display. This compares the bytes given to the port as well, and
        // shows that a repeated attempt sends the same request again.
        const ByteString wire = WithModbusCRC(BuildRequest(row.inputs.Address, row.inputs.Function,
                                                           row.inputs.First, row.inputs.Second));
        for (const ByteString& written : fixture.Port.Written)
            EXPECT_EQ(Hex(written), Hex(wire));
    }
}

TEST(PollOnce, CountsEachInvalidAnswerByItsCode)
{
    // Each answer fails for one reason of its own, in this order: too short, address 2 instead of
    // 1, function 04 instead of 03, a byte count of 4 with two bytes of data, and an exception
    // response with a wrong CRC.
    TScriptedPoll fixture;
    fixture.Port.WriteResults = {true, true, true, true, true};
    fixture.Port.ReadResults = {
        {true, Bytes("01 03 02 12")},
        {true, WithModbusCRC(Bytes("02 03 02 12 34"))},
        {true, WithModbusCRC(Bytes("01 04 02 12 34"))},
        {true, WithModbusCRC(Bytes("01 03 04 12 34"))},
        {true, Bytes("01 83 02 00 00")},
    };
    fixture.Run(Inputs(3, 10, 1, 0, 5));
    // The last three events are reached by stepping back from the end, which needs at least three
    // of them.
    ASSERT_GE(fixture.Events.size(), 3u);
    const auto end = fixture.Events.end();
    // Five requests give six counts, because the last answer is counted both as a CRC error and as
    // a device error.
    EXPECT_EQ(*(end - 3), "statistics Requests=5 LengthErrors=1 AddressErrors=1 CommandErrors=1 "
                          "DataLengthErrors=1 CrcErrors=1 DeviceErrors=1");
    // The answer shown is that of the last attempt. Its exception code 2 is reported although the
    // CRC is wrong.
    EXPECT_EQ(*(end - 2), "RX code 5 exc 2 [01 83 02 00 00]");
    // Something was received each time, so no answer is missing and the number is 0, although all
    // five attempts failed.
    EXPECT_EQ(*(end - 1), "False(0)");
    EXPECT_EQ(fixture.AttemptIndex, 5);
}

// The port's own wait replaces the sleep before the read, not the one after a failed attempt.
TEST(PollOnce, ReportsTheTimingOfEachAttemptThatReachedTheRead)
{
    TScriptedPoll fixture;
    // With this set the log shows "await 20" where an untimed port shows "sleep 20".
    fixture.Port.Timed = true;
    fixture.Port.WriteResults = {false, true, true};
    fixture.Port.ReadResults = {Silence, {true, Answer1}};
    fixture.Run(Inputs(3, 10, 1, 20, 3));
    // Three attempts give only two entries, because the one whose write failed never came to a
    // read. The attempt without an answer has its entry too.
    EXPECT_EQ(fixture.AttemptTurnarounds, (std::vector<std::int64_t>{1000, 2000}));
    EXPECT_EQ(fixture.ShownTurnaround, 2000);
    ASSERT_TRUE(fixture.Port.AnswerScan);
    // The scan is called after the run, on an answer that has only begun. The byte count 0A is
    // enough to tell the whole length: 3 bytes up to and including the count, 10 of data and 2 of
    // CRC make 15.
    EXPECT_EQ(fixture.Port.AnswerScan(Bytes("01 03 0A 00")).Length, 15u);
    EXPECT_EQ(fixture.Port.AnswerScan(Bytes("01 03 0A 00")).Foreign, 0u);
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
    fixture.Port.WriteResults = {true};
    fixture.Port.ReadResults = {{true, Answer1}};
    fixture.Run(Inputs(3, 10, 1, 0, 1));
    // -1 stands for a turnaround that was not measured; the attempt is still reported.
    EXPECT_EQ(fixture.AttemptTurnarounds, (std::vector<std::int64_t>{-1}));
    ASSERT_FALSE(fixture.Events.empty());
    EXPECT_EQ(fixture.Events.back(), "True");
}

// As when the program closes during a poll: no further attempt, but the poll's end is reported.
TEST(PollOnce, ShouldStopEndsTheAttemptsBeforeTheNext)
{
    TScriptedPoll fixture;
    fixture.Port.WriteResults = {true};
    fixture.Port.ReadResults = {Silence};
    // The reports have to be changed before the poll starts, so the port and the reports are taken
    // from the fixture and PollOnce is called directly.
    TPollPort port = fixture.PollPort(fixture.Events);
    TPollReports reports = fixture.Reports(fixture.Statistics, fixture.Events);
    // False before the first attempt and true before the second, so one of the three allowed
    // attempts is made.
    reports.ShouldStop = [&fixture] { return !fixture.Port.Given.empty(); };
    PollOnce(port, Inputs(3, 100, 5, 20, 3), reports, fixture.Statistics, fixture.AttemptIndex);
    fixture.ExpectUsedUp();
    const std::vector<std::string> events = {
        "write", Count5, "Request(0)", "sleep 20", "read", "sleep 20",
        "statistics Requests=1 NoAnswer=1", "RX code 1 exc 0 []", "False(1)"};
    // The stop does not cut the attempt short: the sleep after it still takes place, and the
    // statistics, the empty answer and the result follow as usual.
    EXPECT_EQ(fixture.Events, events);
    EXPECT_EQ(fixture.AttemptIndex, 1);
}

TEST(PollOnce, CountersWrapInsteadOfOverflowing)
{
    TScriptedPoll fixture;
    // One more request takes the counter from INT32_MAX to INT32_MIN. Overflow of a signed integer
    // is undefined in C++, so the counting cannot rely on a plain signed increment for this.
    fixture.Statistics.Requests = INT32_MAX;
    fixture.Statistics.NoAnswer = INT32_MAX;
    fixture.Port.WriteResults = {true};
    fixture.Port.ReadResults = {Silence};
    fixture.Run(Inputs(3, 10, 1, 0, 1));
    EXPECT_EQ(fixture.Statistics.Requests, INT32_MIN);
    EXPECT_EQ(fixture.Statistics.NoAnswer, INT32_MIN);
}

TEST(PollPeriodMs, SecondsToTimerPeriod)
{
    // An expected 0 means that the timer does not tick. 2147483 seconds give 2147483000 ms, just
    // below INT32_MAX at 2147483647; one second more gives 2147484000, which no longer fits, so
    // the range has to be settled before the product is held in 32 bits.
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

// Second is left at 0 because a block write takes its quantity from the number of values. One
// attempt and no delay keep the log short.
TPollInputs Block(std::int32_t function, std::int32_t first, std::vector<std::int32_t> values)
{
    TPollInputs inputs = Inputs(function, first, 0, 0, 1);
    inputs.Values = std::move(values);
    return inputs;
}

// One attempt per function, the request bytes stated as the protocol lays them out: what goes
// on the wire, how the answer is classified and which rows it fills.
TEST(PollOnce, EachFunctionsRequestAnswerAndRows)
{
    // The request is written without its CRC, and result is the answer's event cut off before its
    // bytes. An answer may be valid and still fill nothing: a write's echo, an exception, or a
    // read with another number of values than asked. For 2041 coils 256 bytes would be needed,
    // whose low 8 bits are 0, so even a byte count of 0 must not match.
    struct Row {
        const char* name;
        TPollInputs inputs;
        const char* request;
        ByteString answer;
        std::vector<std::string> rows;
        const char* result;
    };
    // Coils and inputs are logged as registers too, one per bit. CD 01 is 1100 1101 and 0000 0001;
    // read from the lowest bit that is 1 0 1 1 0 0 1 1, then 1 0 for the last two of ten coils.
    // The numbers here do not wrap at 65536, so the rows that use it start low.
    const auto registers = [](std::int32_t first, std::vector<int> values) {
        std::vector<std::string> rows;
        for (const int value : values)
            rows.push_back("register " + std::to_string(first++) + " = " + std::to_string(value));
        return rows;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"01 fills one row per coil, the first in the lowest bit",
         Inputs(1, 20, 10, 0, 1), "01 01 00 14 00 0A", WithModbusCRC(Bytes("01 01 02 CD 01")),
         registers(20, {1, 0, 1, 1, 0, 0, 1, 1, 1, 0}), "RX code 0 exc 0"},
        {"02 fills one row per input",
         Inputs(2, 0, 3, 0, 1), "01 02 00 00 00 03", WithModbusCRC(Bytes("01 02 01 05")),
         registers(0, {1, 0, 1}), "RX code 0 exc 0"},
        {"04 fills rows as 03 does",
         Inputs(4, 100, 2, 0, 1), "01 04 00 64 00 02", WithModbusCRC(Bytes("01 04 04 00 0A 01 02")),
         registers(100, {10, 258}), "RX code 0 exc 0"},
        {"05 sends 1 as FF 00; the echo fills nothing",
         Inputs(5, 172, 1, 0, 1), "01 05 00 AC FF 00", WithModbusCRC(Bytes("01 05 00 AC FF 00")),
         {}, "RX code 0 exc 0"},
        {"05 sends 0 as 00 00",
         Inputs(5, 172, 0, 0, 1), "01 05 00 AC 00 00", WithModbusCRC(Bytes("01 05 00 AC 00 00")),
         {}, "RX code 0 exc 0"},
        {"05 sends any other value as asked, for the slave to refuse",
         Inputs(5, 172, 0x1234, 0, 1), "01 05 00 AC 12 34", WithModbusCRC(Bytes("01 85 03")),
         {}, "RX code 0 exc 3"},
        {"15 packs the coils least significant bit first",
         Block(15, 19, {1, 0, 1, 1, 0, 0, 1, 1, 1, 0}), "01 0F 00 13 00 0A 02 CD 01",
         WithModbusCRC(Bytes("01 0F 00 13 00 0A")), {}, "RX code 0 exc 0"},
        {"15 of eight coils needs one byte",
         Block(15, 0, {0, 0, 0, 0, 0, 0, 0, 1}), "01 0F 00 00 00 08 01 80",
         WithModbusCRC(Bytes("01 0F 00 00 00 08")), {}, "RX code 0 exc 0"},
        {"16 sends the values high byte first",
         Block(16, 1, {10, 258}), "01 10 00 01 00 02 04 00 0A 01 02",
         WithModbusCRC(Bytes("01 10 00 01 00 02")), {}, "RX code 0 exc 0"},
        {"16 splits a value as a field is split",
         Block(16, 1, {-1, 65536}), "01 10 00 01 00 02 04 00 FF 00 00",
         WithModbusCRC(Bytes("01 10 00 01 00 02")), {}, "RX code 0 exc 0"},
        {"16 answered with another start or quantity is still good",
         Block(16, 1, {10}), "01 10 00 01 00 01 02 00 0A",
         WithModbusCRC(Bytes("01 10 00 07 00 09")), {}, "RX code 0 exc 0"},
        {"exception to 15 is counted and not retried",
         Block(15, 0, {1}), "01 0F 00 00 00 01 01 01", WithModbusCRC(Bytes("01 8F 02")),
         {}, "RX code 0 exc 2"},
        {"01 answer with more coils than asked fills nothing",
         Inputs(1, 0, 8, 0, 1), "01 01 00 00 00 08", WithModbusCRC(Bytes("01 01 02 FF 01")),
         {}, "RX code 0 exc 0"},
        {"01 answer with fewer coils than asked fills nothing",
         Inputs(1, 0, 9, 0, 1), "01 01 00 00 00 09", WithModbusCRC(Bytes("01 01 01 FF")),
         {}, "RX code 0 exc 0"},
        {"03 answer with more registers than asked fills nothing",
         Inputs(3, 10, 1, 0, 1), "01 03 00 0A 00 01", WithModbusCRC(Bytes("01 03 04 00 01 00 02")),
         {}, "RX code 0 exc 0"},
        {"04 answer with more registers than asked fills nothing",
         Inputs(4, 10, 1, 0, 1), "01 04 00 0A 00 01", WithModbusCRC(Bytes("01 04 04 00 01 00 02")),
         {}, "RX code 0 exc 0"},
        {"2041 coils need 256 bytes: never matched, not even by a byte count of 0",
         Inputs(1, 0, 2041, 0, 1), "01 01 00 00 07 F9", WithModbusCRC(Bytes("01 01 00")),
         {}, "RX code 0 exc 0"},
        {"01 with a byte count its length disagrees with is a data-length error",
         Inputs(1, 0, 8, 0, 1), "01 01 00 00 00 08", WithModbusCRC(Bytes("01 01 02 FF")),
         {}, "RX code 4 exc 0"},
        {"04 answer to an 03 request is a function error and fills nothing",
         Inputs(3, 10, 1, 0, 1), "01 03 00 0A 00 01", WithModbusCRC(Bytes("01 04 02 00 01")),
         {}, "RX code 3 exc 0"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TScriptedPoll fixture;
        fixture.Port.WriteResults = {true};
        fixture.Port.ReadResults = {{true, row.answer}};
        fixture.Run(row.inputs);
        // Stops the test when nothing was written, since the next line reads the first entry.
        ASSERT_EQ(fixture.Port.Written.size(), 1u);
        EXPECT_EQ(Hex(fixture.Port.Written[0]), Hex(WithModbusCRC(Bytes(row.request))));
        // PollRequest gives the same bytes as went out, but without the CRC that the framing adds.
        EXPECT_EQ(Hex(PollRequest(row.inputs)), row.request);
        std::vector<std::string> shown;
        std::string rx;
        for (const std::string& event : fixture.Events) {
            // Only the register rows and the answer are picked from the log; its timing and
            // statistics are left to the other tests.
            if (event.starts_with("register "))
                shown.push_back(event);
            if (event.starts_with("RX "))
                rx = event.substr(0, event.find(" ["));
        }
        EXPECT_EQ(rx, row.result);
        EXPECT_EQ(shown, row.rows);
        // Code 0 covers exception responses as well, so they end in True. Every other code in the
        // table comes from an answer that did arrive, which makes it False(0).
        EXPECT_EQ(fixture.Events.back(), rx.starts_with("RX code 0 ") ? "True" : "False(0)");
    }
}

TEST(PollOnce, TwoThousandCoilsFillTwoThousandRows)
{
    // FA is 250, the number of bytes that 2000 coils take.
    ByteString answer = Bytes("01 01 FA");
    // An even byte switches on its lowest bit and an odd one its highest, so the coils that are on
    // are 0, 15, 16, 31 and so on: one for each byte, 250 in all.
    for (int i = 0; i < 250; ++i)
        answer.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? 0x01 : 0x80));
    TScriptedPoll fixture;
    fixture.Port.WriteResults = {true};
    fixture.Port.ReadResults = {{true, WithModbusCRC(answer)}};
    fixture.Run(Inputs(1, 65000, 2000, 0, 1));
    std::vector<std::string> on;
    int rows = 0;
    for (const std::string& event : fixture.Events) {
        if (!event.starts_with("register "))
            continue;
        ++rows;
        if (event.ends_with(" = 1"))
            on.push_back(event);
    }
    EXPECT_EQ(rows, 2000);
    // An assertion, because the lines below index into the list.
    ASSERT_EQ(on.size(), 250u);
    EXPECT_EQ(on[0], "register 65000 = 1");
    EXPECT_EQ(on[1], "register 65015 = 1");
    // Row numbers wrap at 65536, as register numbers do.
    EXPECT_EQ(on.back(), "register 1463 = 1");
    EXPECT_EQ(fixture.Events.back(), "True");
}

TEST(PollRequest, BlockWritesTakeTheirQuantityFromTheValues)
{
    TPollInputs inputs = Block(16, 7, std::vector<std::int32_t>(130, 1));
    // Contradicts the 130 values on purpose: the request must say 00 82, which is 130, and not 3.
    inputs.Second = 3;
    const ByteString request = PollRequest(inputs);
    // Seven bytes come before the values: address, function, two for the start, two for the
    // quantity and the byte count.
    ASSERT_EQ(request.size(), 7u + 260u);
    // 130 values need 260 bytes; the byte count keeps its low 8 bits, as asked.
    EXPECT_EQ(Hex(ByteString(request.begin(), request.begin() + 9)), "01 10 00 07 00 82 04 00 01");
    // 1969 coils, 07 B1, need 247 bytes, F7, the last one holding a single coil. Twenty characters
    // are the first seven bytes with the spaces between them.
    EXPECT_EQ(Hex(PollRequest(Block(15, 0, std::vector<std::int32_t>(1969, 1)))).substr(0, 20),
              "01 0F 00 00 07 B1 F7");
}

TEST(LimitWarning, SaysWhenTheQuantityOnTheWireIsOutsideTheProtocols)
{
    // An empty warning means that the quantity is within the limits. What counts is the number
    // that goes out, not the one entered: -1 becomes 255 and is warned about, while 65537 becomes
    // 1 and passes. Block writes are judged by how many values they have, and 05 and 06 carry a
    // value in that place, so 0 is no fault there.
    struct Row {
        const char* name;
        TPollInputs inputs;
        const char* warning;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"01 at its limit", Inputs(1, 0, 2000, 0, 1), ""},
        {"01 beyond", Inputs(1, 0, 2001, 0, 1),
         "Beyond the protocol's limit: function 01 reads 1 to 2000 coils, this request asks for 2001"},
        {"02 beyond", Inputs(2, 0, 2001, 0, 1),
         "Beyond the protocol's limit: function 02 reads 1 to 2000 inputs, this request asks for 2001"},
        {"03 at its limit", Inputs(3, 0, 125, 0, 1), ""},
        {"03 beyond", Inputs(3, 0, 126, 0, 1),
         "Beyond the protocol's limit: function 03 reads 1 to 125 registers, this request asks for 126"},
        {"04 beyond", Inputs(4, 0, 126, 0, 1),
         "Beyond the protocol's limit: function 04 reads 1 to 125 registers, this request asks for 126"},
        {"a count of 0", Inputs(3, 0, 0, 0, 1),
         "Beyond the protocol's limit: function 03 reads 1 to 125 registers, this request asks for 0"},
        {"-1 goes out as 00 FF", Inputs(3, 0, -1, 0, 1),
         "Beyond the protocol's limit: function 03 reads 1 to 125 registers, this request asks for 255"},
        {"65537 goes out as 1", Inputs(3, 0, 65537, 0, 1), ""},
        {"15 at its limit", Block(15, 0, std::vector<std::int32_t>(1968, 0)), ""},
        {"15 beyond", Block(15, 0, std::vector<std::int32_t>(1969, 0)),
         "Beyond the protocol's limit: function 15 writes 1 to 1968 coils, this request asks for 1969"},
        {"16 at its limit", Block(16, 0, std::vector<std::int32_t>(123, 0)), ""},
        {"16 beyond", Block(16, 0, std::vector<std::int32_t>(124, 0)),
         "Beyond the protocol's limit: function 16 writes 1 to 123 registers, this request asks for 124"},
        {"05 has no quantity", Inputs(5, 0, 2, 0, 1), ""},
        {"06 has no quantity", Inputs(6, 0, 0, 0, 1), ""},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LimitWarning(row.inputs), row.warning);
    }
}

// Each attempt is a request with an identifier of its own, and the rows show the header: an
// answer to attempt 1 read in attempt 2 is no answer, the unit identifier is the address.
TEST(PollOnce, OverModbusTcpEachAttemptHasItsOwnTransaction)
{
    TScriptedPoll fixture;
    // The fixture keeps only a pointer to it, so it has to live until the run is over.
    TFraming framing(TFraming::TKind::ModbusTcp);
    fixture.Framing = &framing;
    fixture.Port.WriteResults = {true, true, true};
    // The transaction is that of attempt 1, so this is an answer to it, but from unit 2: an
    // address error and not a missing answer.
    const ByteString wrongUnit = Bytes("00 01 00 00 00 05 02 03 02 12 34");
    const ByteString late = Bytes("00 01 00 00 00 05 01 03 02 12 34");
    // Carries transaction 3, as the third request does, so it is the one that is accepted.
    const ByteString right = Bytes("00 03 00 00 00 05 01 03 02 12 34");
    fixture.Port.ReadResults = {{true, wrongUnit}, {true, late}, {true, right}};
    fixture.Run(Inputs(3, 10, 1, 20, 3));
    // clang-format off
    const std::vector<std::string> events = {
        "write", "TX 00 01 00 00 00 06 01 03 00 0A 00 01", "Request(0)", "sleep 20", "read",
        "sleep 20",
        "write", "TX 00 02 00 00 00 06 01 03 00 0A 00 01", "Request(1)", "sleep 20", "read",
        "sleep 20",
        "write", "TX 00 03 00 00 00 06 01 03 00 0A 00 01", "Request(2)", "sleep 20", "read",
        "statistics Requests=3 AddressErrors=1 NoAnswer=1", "RX code 0 exc 0 [" + Hex(right) + "]",
        "register 10 = 4660", "True"};
    // clang-format on
    EXPECT_EQ(fixture.Events, events);
    // The counter belongs to the framing and keeps its value after the poll: three attempts have
    // moved it to 3.
    EXPECT_EQ(framing.Transaction(), 3);
}

TEST(SinglePoll, WritesAreSentOnceAndReadsPollUntilOff)
{
    // Every value that a function byte can hold is tried, so the list also proves that no other
    // function is sent only once.
    std::vector<int> single;
    for (int function = 0; function <= 255; ++function)
        if (SinglePoll(function))
            single.push_back(function);
    EXPECT_EQ(single, (std::vector<int>{5, 6, 15, 16}));
}

} // namespace
