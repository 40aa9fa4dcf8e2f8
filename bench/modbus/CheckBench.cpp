// How long a whole check of a slave takes through a real port on a pseudo-terminal: against
// libmodbus and against the simulated slave, with writes, at once and with 20 ms of latency, and
// with three attempts against a slave that spoils every fourth answer. Figures per check: wall
// time, requests made, the bound the check states and the time it would take at most.

#include "modbus/SlaveCheck.h"
#include "serial/ComPorts.h"
#include "support/ModbusSlave.h"
#include "tools/slave/SlaveLine.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

void Run(const char* name, const std::string& device, const TCheckInputs& inputs)
{
    TComPort port;
    port.SetPortName(device);
    port.SetParams(19200, 8, OneStopBit, NoParity);
    port.SetReadInterval(5);
    TPollPort line = PollPortOf(port);
    const TLineHooks hooks = RealLineHooks();
    TSlaveCheck check(inputs);
    const auto start = std::chrono::steady_clock::now();
    while (!check.Finished())
        check.Step(line, hooks);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int passed = 0;
    for (const TProbeResult& result : check.Results())
        passed += result.Verdict == TVerdict::Pass;
    std::printf("%-48s %6.2f s  %4d requests (bound %4d, at most %6.0f s)  %2d of %d passed\n",
                name, seconds, check.Requests(), check.RequestBound(),
                check.WorstCaseMs(TComPort::WriteBoundMs, TComPort::ReadBoundMs) / 1000.0, passed,
                check.ProbeCount());
}

TCheckInputs Inputs(std::int32_t first)
{
    TCheckInputs inputs;
    inputs.CharacterTimeUs = CharacterTimeUs(19200, 8, OneStopBit, NoParity);
    inputs.Register = first;
    inputs.Writes = true;
    inputs.WritableRegisters = {first + 10, 10};
    inputs.WritableCoils = {first + 10, 16};
    return inputs;
}

TSimSlaveOptions Simulated(int latencyMs, std::vector<TScheduledFault> faults = {})
{
    TSimSlaveOptions options;
    options.LatencyMs = latencyMs;
    options.Faults = std::move(faults);
    return options;
}

} // namespace

int main()
{
    std::printf("A whole check through a pseudo-terminal, the line taken as 19200 baud 8N1\n");
    {
        TModbusSlave slave;
        Run("libmodbus (sleeps 500 ms before 01 and 03)", slave.PortPath(),
            Inputs(TModbusSlave::FirstRegister));
    }
    {
        TSimSlaveThread slave(Simulated(0));
        Run("simulated slave, answering at once", slave.DevicePath(), Inputs(0));
    }
    {
        TSimSlaveThread slave(Simulated(20));
        Run("simulated slave, 20 ms latency", slave.DevicePath(), Inputs(0));
    }
    {
        TSimSlaveThread slave(Simulated(0, {{TFaultKind::BadCrc, 4}}));
        TCheckInputs inputs = Inputs(0);
        inputs.FailTryCount = 3;
        Run("simulated slave, every 4th answer bad, 3 tries", slave.DevicePath(), inputs);
    }
    return 0;
}
