/*
 * Runs many polls against a simulated slave that damages its answers at fixed intervals, then
 * compares the poll engine's error counters with the slave's own tally. The statistics and the
 * attempt index live outside the loop, so they carry over from poll to poll. The run passes only
 * if every compared counter matches and no register value differs from the slave's pattern.
 */
#include "support/FaultSoak.h"

#include "modbus/PollCycle.h"
#include "serial/ComPorts.h"
#include "support/ModbusSlave.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int Registers = 10;

// One fault and its period in answers. The periods in the table are different primes, so two of
// them share a multiple only at their product: 7 and 11 first meet at 77.
struct TScheduled {
    TFaultKind Kind;
    int EveryNth;
    const char* Name;
};

// Periods that rarely coincide; the rare dropped answer costs a whole read bound.
constexpr TScheduled Schedule[] = {
    {TFaultKind::BadCrc, 7, "bad CRC"},       {TFaultKind::WrongAddress, 11, "wrong address"},
    {TFaultKind::Truncated, 53, "truncated"}, {TFaultKind::Garbage, 13, "garbage"},
    {TFaultKind::Silence, 997, "dropped"},    {TFaultKind::Exception, 17, "exception"},
};

// Prints one row and returns whether the two numbers agree; a row that differs is marked.
bool Check(const char* name, std::int64_t counted, std::int64_t expected)
{
    const bool same = counted == expected;
    std::printf("  %-18s %8lld  expected %8lld%s\n", name, static_cast<long long>(counted),
                static_cast<long long>(expected), same ? "" : "  <-- differs");
    return same;
}

} // namespace

bool RunFaultSoak(int polls)
{
    TModbusSlave slave(1);
    for (const TScheduled& fault : Schedule)
        slave.ScheduleFault(fault.Kind, fault.EveryNth);
    TComPort port;
    port.SetPortName(slave.PortPath());
    port.SetParams(115200, 8, 0, 0);
    port.SetReadInterval(1);
    TPollPort pollPort = PollPortOf(port);

    int wrongValues = 0;
    TPollReports reports;
    reports.AddFrame = [](TFrameDirection, TMBFrame) {};
    // Nothing here writes to the slave's registers, so they keep their initial pattern, and any
    // other value means that a damaged answer was taken as good.
    reports.SetRegisterValue = [&](std::uint16_t reg, std::uint16_t value) {
        if (value != TModbusSlave::Pattern(reg))
            ++wrongValues;
    };
    reports.ShowStatistics = [] {};
    reports.ShowProcess = [](bool, bool, std::int32_t) {};
    reports.Sleep = [](std::int32_t ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    TPollInputs inputs;
    inputs.First = TModbusSlave::FirstRegister;
    inputs.Second = Registers;
    inputs.RespondDelay = 2;
    inputs.FailTryCount = 3;

    TMBStatistics statistics;
    std::int32_t attemptIndex = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= polls; ++i) {
        PollOnce(pollPort, inputs, reports, statistics, attemptIndex);
        if (i % 10000 == 0) {
            std::printf("%d polls\n", i);
            // Flushed so that progress shows at once even when the output goes to a pipe or a
            // file.
            std::fflush(stdout);
        }
    }
    // The last answer can reach the port before the slave has counted it, so the slave's numbers
    // are compared only after this wait.
    slave.WaitUntilIdle();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const auto injected = [&](TFaultKind kind) { return slave.Injected(kind); };
    std::printf("%d polls, %d attempts in %.1f s; injected:", polls, statistics.Requests, seconds);
    for (const TScheduled& fault : Schedule)
        std::printf(" %s %d,", fault.Name, injected(fault.Kind));
    std::printf("\n");
    bool same = true;
    // The &= operator does not short-circuit, so every row is printed even after one has differed.
    same &= Check("Requests", statistics.Requests, slave.Requests());
    same &= Check("LengthErrors", statistics.LengthErrors, injected(TFaultKind::Truncated));
    same &= Check("AddressErrors", statistics.AddressErrors, injected(TFaultKind::WrongAddress));
    same &= Check("CommandErrors", statistics.CommandErrors, 0);
    same &= Check("DataLengthErrors", statistics.DataLengthErrors, 0);
    // Garbage is expected to show up as a CRC error too, so both kinds add up to one counter.
    same &= Check("CrcErrors", statistics.CrcErrors,
                  injected(TFaultKind::BadCrc) + injected(TFaultKind::Garbage));
    same &= Check("DeviceErrors", statistics.DeviceErrors, injected(TFaultKind::Exception));
    same &= Check("NoAnswer", statistics.NoAnswer, injected(TFaultKind::Silence));
    same &= Check("wrong values", wrongValues, 0);
    std::printf(same ? "every counter exact\n" : "COUNTERS DIFFER\n");
    return same;
}
