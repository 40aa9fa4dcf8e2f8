// The check's engine against the simulated slave's answers handed over directly, with the line's
// time on a clock of the test's own: every verdict, the bisection's bounds, the timing rules at
// exact times, attempts, Stop and the restore of written values.
#include "modbus/SlaveCheck.h"
#include "modbus/MB_Variables.h"
#include "support/NamedRow.h"
#include "tests/modbus/CheckVerdicts.h"
#include "tests/modbus/DirectLine.h"
#include "tests/modbus/HexBytes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TSimSlaveOptions SimulatedSlave()
{
    TSimSlaveOptions options;
    options.Addresses = {1};
    return options;
}

TCheckInputs CheckInputs()
{
    TCheckInputs inputs;
    inputs.Address = 1;
    inputs.CharacterTimeUs = Character;
    inputs.Register = 0;
    inputs.Writes = true;
    inputs.WritableRegisters = {10, 10};
    inputs.WritableCoils = {10, 16};
    return inputs;
}

std::vector<TProbeResult> RunCheck(TSlaveCheck& check, TDirectLine& line, bool timed = true)
{
    TPollPort port = line.Port(timed);
    const TLineHooks hooks = line.Hooks();
    for (int step = 0; !check.Finished(); ++step) {
        check.Step(port, hooks);
        if (step > check.RequestBound()) {
            ADD_FAILURE() << "more steps than the bound of " << check.RequestBound();
            break;
        }
    }
    EXPECT_LE(check.Requests(), check.RequestBound());
    EXPECT_EQ(check.ProbesDone(), check.ProbeCount());
    return check.Results();
}

void ExpectUntouched(const TSimSlave& slave)
{
    for (int reg = 10; reg < 20; ++reg)
        EXPECT_EQ(slave.Register(1, reg), TSimSlave::Pattern(1, reg)) << "register " << reg;
    for (int coil = 10; coil < 26; ++coil)
        EXPECT_EQ(slave.Coil(1, coil), TSimSlave::CoilPattern(1, coil)) << "coil " << coil;
}

TEST(SlaveCheck, PassesEveryProbeOfASlaveThatFollowsTheProtocol)
{
    TDirectLine line(SimulatedSlave());
    const TMBStatistics before = MBStatistics;
    TSlaveCheck check(CheckInputs());
    const std::vector<TProbeResult> results = RunCheck(check, line);

    EXPECT_EQ(VerdictDifferences(results, PassBut({})), "");
    EXPECT_EQ(ResultOf(results, "map-03").Found,
              "Items 0 to 9999 read, the items beyond them were refused");
    EXPECT_EQ(ResultOf(results, "function-17").Found,
              "Server id 01, run indicator FF (on), data \"mbtester-slave\"");
    EXPECT_EQ(ResultOf(results, "function-43-14").Found,
              std::string("VendorName \"MB Tester TOLVEM\", ProductCode \"mbtester-slave\", "
                          "MajorMinorRevision \"")
                  + TSimSlave::Revision() + "\" (conformity 81)");
    EXPECT_EQ(ResultOf(results, "timing-turnaround").Found,
              "Minimum 40.00 ms, median 40.00 ms, maximum 40.00 ms over 10 answers");
    // The second read goes out exactly a frame's silence after the answer's last byte.
    EXPECT_EQ(ResultOf(results, "timing-after-answer").Found,
              "Sent 29.16 ms after the answer; answered");
    ExpectUntouched(line.Slave);
    // Every request and every read reach the monitor; the counters stay as they were.
    EXPECT_EQ(line.Rows[TX], check.Requests());
    EXPECT_EQ(line.Rows[RX], check.Requests());
    EXPECT_EQ(static_cast<int>(line.Written.size()), check.Requests());
    EXPECT_EQ(MBStatistics.Requests, before.Requests);
    EXPECT_EQ(MBStatistics.NoAnswer, before.NoAnswer);
    // Each probe's exchanges are its requests, in the order they went out.
    std::size_t sent = 0;
    for (const TProbeResult& result : results) {
        // These two show an earlier probe's answer as their evidence.
        if (result.Id == "timing-silence-before" || result.Id == "timing-gap")
            continue;
        for (const TProbeExchange& exchange : result.Exchanges)
            EXPECT_EQ(Hex(exchange.Sent), Hex(line.Written.at(sent++))) << result.Id;
    }
    EXPECT_EQ(sent, line.Written.size());
}

// Maps of every shape: a range inside, one item, one that starts at 1000 as libmodbus's does,
// and one that fills every address. Each is found within the bound it states.
TEST(SlaveCheck, FindsEachTablesRangeByBisectionWithinItsBound)
{
    TSimSlaveOptions options = SimulatedSlave();
    options.TableRanges[CoilTable] = TServedRange{100, 199};
    options.TableRanges[DiscreteInputTable] = TServedRange{7, 7};
    options.TableRanges[HoldingTable] = TServedRange{1000, 65535};
    options.TableRanges[InputRegisterTable] = TServedRange{0, 65535};
    TDirectLine line(options);
    TCheckInputs inputs = CheckInputs();
    inputs.Writes = false;
    TSlaveCheck check(inputs);
    const std::vector<TProbeResult> results = RunCheck(check, line);

    EXPECT_EQ(VerdictDifferences(results, PassBut({{"map-02", Unsupported},
                                                   {"exception-02-02", NotRun},
                                                   {"exception-02-04", NotRun},
                                                   {"limit-01", NotRun},
                                                   {"limit-02", NotRun},
                                                   {"write", NotRun}})),
              "");
    EXPECT_EQ(ResultOf(results, "map-01").Found,
              "Items 100 to 199 read, the items beyond them were refused");
    EXPECT_EQ(ResultOf(results, "map-03").Found,
              "Items 1000 to 65535 read, the items beyond them were refused");
    EXPECT_EQ(ResultOf(results, "map-04").Found,
              "Items 0 to 65535 read, the items beyond them were refused");
    // Item 7 alone lies at none of the places tried: where no range reaches a place, only the
    // item tried first can find it.
    EXPECT_EQ(ResultOf(results, "map-02").Found, "No item read at the places tried");
    EXPECT_EQ(ResultOf(results, "exception-02-04").Found,
              "The readable items fill all 65536 addresses");
    EXPECT_EQ(ResultOf(results, "limit-01").Found, "The map holds 100 items, fewer than 2000");
    // Holding registers: the 12 places from 1 to 1000 after 0, then 9 halvings of 0 to 1000
    // (always to the upper half) and 16 of 1000 to 65535.
    EXPECT_EQ(ResultOf(results, "map-03").Exchanges.size(), 12u + 9u + 16u);
    // Coils: 1, 2, 4 ... 64 refused and 100 read, then 6 halvings of 0 to 100 and 16 of 100 to
    // 65535.
    EXPECT_EQ(ResultOf(results, "map-01").Exchanges.size(), 8u + 6u + 16u);
    for (const char* id : {"map-01", "map-02", "map-03", "map-04"})
        EXPECT_LE(ResultOf(results, id).Exchanges.size(), 24u + 32u) << id;
}

struct TFaultRow : TNamedRow {
    TFaultKind Kind;
    // What function-03 found.
    std::string Found;
};

class EveryAnswerSpoilt : public testing::TestWithParam<TFaultRow> {};

// With every answer spoilt, what needs an answer fails, what needs a found map is not run, and
// the silence a slave owes still passes.
TEST_P(EveryAnswerSpoilt, FailsWhatNeedsAnAnswer)
{
    TSimSlaveOptions options = SimulatedSlave();
    options.Faults = {{GetParam().Kind, 1}};
    TDirectLine line(options);
    TSlaveCheck check(CheckInputs());
    const std::vector<TProbeResult> results = RunCheck(check, line);

    const bool silent = GetParam().Kind == TFaultKind::Silence;
    EXPECT_EQ(
        VerdictDifferences(results, PassBut({{"function", Fail},
                                             {"map", NotRun},
                                             {"function-05", NotRun},
                                             {"function-06", NotRun},
                                             {"exception", Fail},
                                             {"exception-02", NotRun},
                                             {"limit", NotRun},
                                             {"timing", NotRun},
                                             {"timing-silence-before", silent ? NotRun : Pass},
                                             {"timing-gap", silent ? NotRun : Pass},
                                             {"write", NotRun},
                                             {"write-before", Fail}})),
        "");
    EXPECT_EQ(ResultOf(results, "function-03").Found, GetParam().Found);
    EXPECT_EQ(ResultOf(results, "write-restore").Found, "Nothing was written");
    ExpectUntouched(line.Slave);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EveryAnswerSpoilt,
    testing::Values(
        TFaultRow{{"bad_crc"}, TFaultKind::BadCrc, "a bad CRC: 01 03 02 00 00 B8 1E at item 0"},
        TFaultRow{
            {"wrong_address"}, TFaultKind::WrongAddress, "an answer from address 2 at item 0"},
        TFaultRow{{"truncated"},
                  TFaultKind::Truncated,
                  "3 bytes, too few for an answer: 01 03 02 at item 0"},
        TFaultRow{{"garbage"}, TFaultKind::Garbage, "a bad CRC: 5C 4B BD BF C4 05 A9 at item 0"},
        TFaultRow{{"silence"}, TFaultKind::Silence, "no answer at item 0"},
        TFaultRow{
            {"exception"}, TFaultKind::Exception, "exception 04 (slave device failure) at item 0"}),
    TRowName());

// Faults that fall only on every fourth reply are each taken back by a second attempt (the
// request held back after an answer, by a second pair), so the verdicts are a clean slave's.
// (The exception is a valid answer, and so never tried again.)
TEST(SlaveCheck, SecondAttemptsTakeBackFaultsThatDoNotRecur)
{
    TSimSlaveOptions options = SimulatedSlave();
    options.Faults = {{TFaultKind::WrongAddress, 28},
                      {TFaultKind::Truncated, 20},
                      {TFaultKind::Garbage, 12},
                      {TFaultKind::Silence, 8},
                      {TFaultKind::BadCrc, 4}};
    TDirectLine line(options);
    TCheckInputs inputs = CheckInputs();
    inputs.FailTryCount = 2;
    TSlaveCheck check(inputs);
    const std::vector<TProbeResult> results = RunCheck(check, line);

    EXPECT_EQ(VerdictDifferences(results, PassBut({})), "");
    ExpectUntouched(line.Slave);
}

TEST(SlaveCheck, JudgesTheLinesTimesAtTheCharacterLengthGiven)
{
    TDirectLine line(SimulatedSlave());
    // 3.5 characters are 29.17 ms and 1.5 are 12.50 ms: an answer after 20 ms that holds a
    // silence of 15 ms breaks both rules.
    line.TurnaroundUs = 20'000;
    line.GapUs = 15'000;
    TCheckInputs inputs = CheckInputs();
    inputs.Writes = false;
    TSlaveCheck check(inputs);
    const std::vector<TProbeResult> results = RunCheck(check, line);

    EXPECT_EQ(VerdictDifferences(results, PassBut({{"timing-silence-before", Fail},
                                                   {"timing-gap", Fail},
                                                   {"write", NotRun}})),
              "");
    EXPECT_TRUE(
        ResultOf(results, "timing-silence-before").Found.starts_with("Shortest: 20.00 ms, of "));
    EXPECT_TRUE(ResultOf(results, "timing-gap").Found.starts_with("Longest: 15.00 ms, of "));
    EXPECT_EQ(ResultOf(results, "timing-gap").Exchanges.size(), 1u);

    // The adapter's latency widens the silence an answer may hold.
    TDirectLine usb(SimulatedSlave());
    usb.GapUs = 15'000;
    inputs.AdapterLatencyUs = 16'000;
    TSlaveCheck withLatency(inputs);
    EXPECT_EQ(ResultOf(RunCheck(withLatency, usb), "timing-gap").Verdict, Pass);
}

TEST(SlaveCheck, RunsNoTimingProbeOverAPortThatDoesNotTimeAnswers)
{
    TDirectLine line(SimulatedSlave());
    TSlaveCheck check(CheckInputs());
    const std::vector<TProbeResult> results = RunCheck(check, line, false);
    EXPECT_EQ(VerdictDifferences(results, PassBut({{"timing", NotRun}})), "");
    EXPECT_EQ(ResultOf(results, "timing-gap").Found, "The port does not time its answers");
}

// A slave without the block writes: they are "not supported", and the restore goes item by item.
TEST(SlaveCheck, RestoresItemByItemWhereBlockWritesAreRefused)
{
    TDirectLine line(SimulatedSlave());
    line.Refused = {WriteMultipleCoils, WriteMultipleRegisters};
    TSlaveCheck check(CheckInputs());
    const std::vector<TProbeResult> results = RunCheck(check, line);
    EXPECT_EQ(VerdictDifferences(results, PassBut({{"function-15", Unsupported},
                                                   {"function-16", Unsupported},
                                                   {"write-16", Unsupported},
                                                   {"write-15", Unsupported}})),
              "");
    // One 06 and one 05 for the one register and coil written, each read back.
    EXPECT_EQ(ResultOf(results, "write-restore").Exchanges.size(), 4u);
    ExpectUntouched(line.Slave);
}

// Stop in the middle of the writes: nothing else runs, but what was written is restored.
TEST(SlaveCheck, StopSkipsTheRestButRestoresWhatWasWritten)
{
    TDirectLine line(SimulatedSlave());
    TSlaveCheck check(CheckInputs());
    TPollPort port = line.Port();
    const TLineHooks hooks = line.Hooks();
    while (!check.Finished() && ResultOf(check.Results(), "write-16").Exchanges.empty())
        check.Step(port, hooks);
    ASSERT_FALSE(check.Finished());
    EXPECT_NE(line.Slave.Register(1, 10), TSimSlave::Pattern(1, 10));

    check.Stop();
    int steps = 0;
    for (; !check.Finished() && steps < 10; ++steps)
        check.Step(port, hooks);
    EXPECT_TRUE(check.Finished());
    EXPECT_EQ(steps, 2) << "one block write and one read back of the registers";

    const std::vector<TProbeResult> results = check.Results();
    EXPECT_EQ(ResultOf(results, "write-06").Verdict, Pass);
    EXPECT_EQ(ResultOf(results, "write-16").Found, "stopped");
    for (const char* id : {"write-16", "write-05", "write-15", "write-broadcast"})
        EXPECT_EQ(ResultOf(results, id).Verdict, NotRun) << id;
    EXPECT_EQ(ResultOf(results, "write-restore").Verdict, Pass);
    ExpectUntouched(line.Slave);
}

TEST(SlaveCheck, StoppedBeforeAnyWriteWritesNothing)
{
    TDirectLine line(SimulatedSlave());
    TSlaveCheck check(CheckInputs());
    TPollPort port = line.Port();
    check.Step(port, line.Hooks());
    check.Stop();
    EXPECT_TRUE(check.Finished());
    EXPECT_EQ(line.Written.size(), 1u);
    const std::vector<TProbeResult> results = check.Results();
    EXPECT_EQ(ResultOf(results, "function-01").Verdict, Pass);
    EXPECT_EQ(ResultOf(results, "function-02").Found, "stopped");
    EXPECT_EQ(ResultOf(results, "write-restore").Found, "Nothing was written");
}

TEST(SlaveCheck, StatesItsBoundAndRefusesInputsItCannotCheck)
{
    TCheckInputs inputs = CheckInputs();
    inputs.FailTryCount = 3;
    const TSlaveCheck check(inputs);
    // Every probe at its most, each request that wants an answer tried three times: the
    // functions (4 reads, 4 maps of 24 places and 32 halvings, 05, 06, 15, 16, 17 and 4 of 43/14),
    // the exceptions, the limits, the turnaround, the writes with their read backs (and the
    // broadcast's), and the restore of 10 registers and 16 coils item by item; then, once each, the
    // silences, three pairs of a read and the request held back after its answer, and the
    // broadcast.
    const int answered = (4 + 4 * 56 + 2 + 2 + 1 + 4) + 13 + 4 + 10 + (2 * 5 + 1) + (10 + 16 + 2);
    EXPECT_EQ(check.RequestBound(), 3 * answered + 3 + 3 * 2 + 1);
    EXPECT_GT(check.WorstCaseMs(1000, 1000), 0);

    const auto refused = [](void (*change)(TCheckInputs&)) {
        TCheckInputs bad = CheckInputs();
        change(bad);
        EXPECT_THROW(TSlaveCheck{bad}, std::invalid_argument);
    };
    refused([](TCheckInputs& i) { i.Address = 0; });
    refused([](TCheckInputs& i) { i.Address = 248; });
    refused([](TCheckInputs& i) { i.FailTryCount = 0; });
    refused([](TCheckInputs& i) { i.CharacterTimeUs = 0; });
    refused([](TCheckInputs& i) { i.Register = 65536; });
    refused([](TCheckInputs& i) { i.WritableRegisters = {0, 124}; });
    refused([](TCheckInputs& i) { i.WritableCoils = {65530, 7}; });
    refused([](TCheckInputs& i) { i.WritableRegisters = i.WritableCoils = {0, 0}; });
    TCheckInputs off = CheckInputs();
    off.Writes = false;
    off.WritableRegisters = {0, 124};
    EXPECT_NO_THROW(TSlaveCheck{off});
}

TEST(LineTimes, FollowTheCharacterWithTheSerialLinesFloors)
{
    EXPECT_EQ(CharacterTimeUs(9600, 8, OneStopBit, NoParity), 1042);
    EXPECT_EQ(CharacterTimeUs(19200, 8, OneStopBit, EvenParity), 573);
    EXPECT_EQ(CharacterTimeUs(9600, 7, TwoStopBits, OddParity), 1146);
    EXPECT_EQ(CharacterTimeUs(0, 8, OneStopBit, NoParity), 0);
    EXPECT_EQ(CharacterTimeUs(9600, 9, OneStopBit, NoParity), 0);
    const TLineTimes slow = LineTimesOf(1042, 16'000);
    EXPECT_EQ(slow.GapLimitUs, 1563 + 16'000);
    EXPECT_EQ(slow.FrameSilenceUs, 3647);
    // Above 19200 baud the fixed 750 us and 1.75 ms hold.
    const TLineTimes fast = LineTimesOf(87);
    EXPECT_EQ(fast.GapLimitUs, 750);
    EXPECT_EQ(fast.FrameSilenceUs, 1750);
}

} // namespace
