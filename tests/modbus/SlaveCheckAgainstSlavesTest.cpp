// The whole check through a real port on a pseudo-terminal: against libmodbus, whose verdicts
// follow from its code, and against the simulated slave with each fault it can put on its
// answers, its latency and its pacing. The line's character time given to the check is chosen
// far from the scheduler's jitter (a few milliseconds), so that each timing verdict is certain.
#include "modbus/SlaveCheck.h"
#include "serial/ComPorts.h"
#include "support/ModbusSlave.h"
#include "support/NamedRow.h"
#include "tests/modbus/CheckVerdicts.h"
#include "tools/slave/SlaveLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

// 1200 baud, 8N1: 3.5 characters are 29 ms, so an answer from a pseudo-terminal's slave without
// latency breaks the silence before it, and one 40 ms late keeps it.
const std::int64_t SlowCharacter = CharacterTimeUs(1200, 8, OneStopBit, NoParity);

struct TRun {
    std::vector<TProbeResult> Results;
    std::int64_t ElapsedMs = 0;
};

TRun Check(const std::string& device, const TCheckInputs& inputs)
{
    TComPort port;
    port.SetPortName(device);
    EXPECT_TRUE(port.Connected);
    port.SetParams(19200, 8, OneStopBit, NoParity);
    port.SetReadInterval(5);
    TPollPort line = PollPortOf(port);
    const TLineHooks hooks = RealLineHooks();
    TSlaveCheck check(inputs);
    const auto start = std::chrono::steady_clock::now();
    while (!check.Finished() && check.Requests() <= check.RequestBound())
        check.Step(line, hooks);
    TRun run;
    run.ElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_TRUE(check.Finished());
    EXPECT_LE(check.Requests(), check.RequestBound());
    // The bound the check states for itself holds.
    EXPECT_LE(run.ElapsedMs, check.WorstCaseMs(TComPort::WriteBoundMs, TComPort::ReadBoundMs));
    run.Results = check.Results();
    return run;
}

TCheckInputs Inputs(std::int32_t first, bool writes = true)
{
    TCheckInputs inputs;
    inputs.Address = 1;
    inputs.CharacterTimeUs = SlowCharacter;
    inputs.Register = first;
    inputs.Writes = writes;
    inputs.WritableRegisters = {first + 10, 10};
    inputs.WritableCoils = {first + 10, 16};
    return inputs;
}

// libmodbus 3.1.6 drops a 43 request as a frame with a bad CRC, since it frames every function
// it does not know as address, code and CRC; and it answers at once.
TEST(CheckAgainstLibmodbus, GivesTheVerdictsItsCodeImplies)
{
    TModbusSlave slave;
    const TRun run = Check(slave.PortPath(), Inputs(TModbusSlave::FirstRegister));
    const std::vector<TProbeResult>& results = run.Results;

    EXPECT_EQ(VerdictDifferences(
                  results, PassBut({{"function-43-14", Fail}, {"timing-silence-before", Fail}})),
              "");
    EXPECT_EQ(ResultOf(results, "function-43-14").Found, "no answer");
    EXPECT_TRUE(ResultOf(results, "function-17")
                    .Found.starts_with("Server id B4, run indicator FF (on), data \"LMB"))
        << ResultOf(results, "function-17").Found;
    // It looks at the coil's address before the value.
    EXPECT_EQ(ResultOf(results, "function-05").Found,
              "Supported: exception 02 (illegal data address), the address looked at before the "
              "value");
    EXPECT_EQ(ResultOf(results, "map-03").Found,
              "Items 1000 to 65535 read, the items beyond them were refused");
    for (int item = 1010; item < 1026; ++item) {
        EXPECT_EQ(slave.Coil(item), TModbusSlave::CoilPattern(item)) << "coil " << item;
        if (item < 1020) {
            EXPECT_EQ(slave.Register(item), TModbusSlave::Pattern(item)) << "register " << item;
        }
    }
    std::printf("The check of the libmodbus slave took %lld ms\n",
                static_cast<long long>(run.ElapsedMs));
}

struct TScenario : TNamedRow {
    TSimSlaveOptions Slave;
    TCheckInputs Inputs;
    TVerdicts Expected;
    // What function-03 found, where it says which fault came.
    std::string FunctionFound;
};

TSimSlaveOptions Served(std::vector<TScheduledFault> faults, int latencyMs = 0, int baudRate = 0)
{
    TSimSlaveOptions options;
    options.Faults = std::move(faults);
    options.LatencyMs = latencyMs;
    options.BaudRate = baudRate;
    return options;
}

// What a check of a slave whose every answer goes wrong gives.
TVerdicts EveryAnswerSpoilt(bool silent)
{
    return PassBut({{"function", Fail},
                    {"map", NotRun},
                    {"function-05", NotRun},
                    {"function-06", NotRun},
                    {"exception", Fail},
                    {"exception-02", NotRun},
                    {"limit", NotRun},
                    {"timing", NotRun},
                    {"timing-silence-before", silent ? NotRun : Fail},
                    {"timing-gap", silent ? NotRun : Pass},
                    {"write", NotRun},
                    {"write-before", silent ? NotRun : Fail}});
}

TScenario Spoilt(std::string name, TFaultKind kind, std::string found)
{
    const bool silent = kind == TFaultKind::Silence;
    // Each silent answer costs the read's bound of a second: that run leaves the writes out.
    return {{std::move(name)},
            Served({{kind, 1}}),
            Inputs(0, !silent),
            EveryAnswerSpoilt(silent),
            std::move(found)};
}

TScenario Recovered()
{
    TCheckInputs inputs = Inputs(0);
    inputs.FailTryCount = 2;
    // Every fourth reply: never two that a request and its second attempt, or a pair and the
    // next, could both meet.
    return {{"faults_on_every_fourth_reply_taken_back_by_a_second_attempt"},
            Served({{TFaultKind::WrongAddress, 28},
                    {TFaultKind::Truncated, 20},
                    {TFaultKind::Garbage, 12},
                    {TFaultKind::BadCrc, 4}}),
            inputs,
            PassBut({{"timing-silence-before", Fail}}),
            "Supported: item 0 read"};
}

// Answers a character apart at 4800 baud hold silences of 2 ms, more than the 750 us a line
// faster than 19200 baud allows.
TScenario Paced()
{
    TCheckInputs inputs = Inputs(0, false);
    inputs.CharacterTimeUs = CharacterTimeUs(115200, 8, OneStopBit, NoParity);
    return {{"paced_at_4800_baud_on_a_faster_line"},
            Served({}, 20, 4800),
            inputs,
            PassBut({{"timing-gap", Fail}, {"write", NotRun}}),
            "Supported: item 0 read"};
}

class CheckAgainstSimulatedSlave : public testing::TestWithParam<TScenario> {};

TEST_P(CheckAgainstSimulatedSlave, GivesTheVerdictsOfItsBehaviour)
{
    const TScenario& scenario = GetParam();
    TSimSlaveThread slave(scenario.Slave);
    const TRun run = Check(slave.DevicePath(), scenario.Inputs);

    EXPECT_EQ(VerdictDifferences(run.Results, scenario.Expected), "");
    EXPECT_EQ(ResultOf(run.Results, "function-03").Found, scenario.FunctionFound);
    for (int item = 10; item < 26; ++item) {
        EXPECT_EQ(slave.Slave().Coil(1, item), TSimSlave::CoilPattern(1, item)) << "coil " << item;
        if (item < 20) {
            EXPECT_EQ(slave.Slave().Register(1, item), TSimSlave::Pattern(1, item))
                << "register " << item;
        }
    }
    std::printf("The check took %lld ms\n", static_cast<long long>(run.ElapsedMs));
}

INSTANTIATE_TEST_SUITE_P(
    Behaviours, CheckAgainstSimulatedSlave,
    testing::Values(TScenario{{"answering_40_ms_late_passes_every_probe"},
                              Served({}, 40),
                              Inputs(0),
                              PassBut({}),
                              "Supported: item 0 read"},
                    TScenario{{"answering_at_once_breaks_the_silence_before_the_answer"},
                              Served({}),
                              Inputs(0),
                              PassBut({{"timing-silence-before", Fail}}),
                              "Supported: item 0 read"},
                    Spoilt("every_answer_with_a_bad_crc", TFaultKind::BadCrc,
                           "a bad CRC: 01 03 02 00 00 B8 1E at item 0"),
                    Spoilt("every_answer_from_another_address", TFaultKind::WrongAddress,
                           "an answer from address 2 at item 0"),
                    Spoilt("every_answer_truncated", TFaultKind::Truncated,
                           "3 bytes, too few for an answer: 01 03 02 at item 0"),
                    Spoilt("every_answer_garbage", TFaultKind::Garbage,
                           "a bad CRC: 5C 4B BD BF C4 05 A9 at item 0"),
                    Spoilt("every_answer_exception_04", TFaultKind::Exception,
                           "exception 04 (slave device failure) at item 0"),
                    Spoilt("no_answer_at_all", TFaultKind::Silence, "no answer at item 0"),
                    Recovered(), Paced()),
    TRowName());

} // namespace
