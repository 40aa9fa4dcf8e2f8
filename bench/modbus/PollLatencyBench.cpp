// How long an answered poll holds the caller beyond its response delay, and the CPU it costs,
// against a libmodbus slave on a pseudo-terminal.

#include "modbus/PollCycle.h"
#include "serial/ComPorts.h"
#include "tests/support/ModbusSlave.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int Polls = 300;
constexpr std::int32_t RespondDelayMs = 20;

double ClockMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct TFigures {
    std::vector<double> BeyondDelayMs;
    double ThreadCpuMs = 0;
    double ProcessCpuMs = 0;
    int Answered = 0;
};

TFigures Measure(std::uint32_t readInterval)
{
    TModbusSlave slave(1);
    TComPort port;
    port.SetPortName(slave.PortPath());
    port.SetParams(19200, 8, 0, 0);
    port.SetReadInterval(readInterval);

    TPollPort pollPort{[&port](const ByteString& bytes) { return port.WriteBytes(bytes); },
                       [&port](ByteString& bytes) { return port.ReadBytes(bytes); }};
    TFigures figures;
    bool success = false;
    TPollReports reports{
        [](std::uint8_t, TMBFrame) {},
        [](std::uint16_t, std::uint16_t) {},
        [] {},
        [&success](bool isRequest, bool ok, std::int32_t) {
            if (!isRequest)
                success = ok;
        },
        [](std::int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
        {}};
    TPollInputs inputs;
    inputs.Address = 1;
    inputs.Function = 3;
    inputs.First = TModbusSlave::FirstRegister;
    inputs.Second = 10;
    inputs.RespondDelay = RespondDelayMs;
    inputs.FailTryCount = 1;

    TMBStatistics statistics;
    std::int32_t attemptIndex = 0;
    const double threadStart = ClockMs(CLOCK_THREAD_CPUTIME_ID);
    const double processStart = ClockMs(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < Polls; ++i) {
        const double start = ClockMs(CLOCK_MONOTONIC);
        PollOnce(pollPort, inputs, reports, statistics, attemptIndex);
        const double elapsed = ClockMs(CLOCK_MONOTONIC) - start;
        if (success) {
            ++figures.Answered;
            figures.BeyondDelayMs.push_back(elapsed - RespondDelayMs);
        }
    }
    figures.ThreadCpuMs = (ClockMs(CLOCK_THREAD_CPUTIME_ID) - threadStart) / Polls;
    figures.ProcessCpuMs = (ClockMs(CLOCK_PROCESS_CPUTIME_ID) - processStart) / Polls;
    return figures;
}

void Report(const char* name, TFigures figures)
{
    std::vector<double>& beyond = figures.BeyondDelayMs;
    std::printf("%s: %d of %d polls answered\n", name, figures.Answered, Polls);
    if (!beyond.empty()) {
        std::sort(beyond.begin(), beyond.end());
        std::printf("  beyond RespondDelay %d ms: median %.2f ms, p99 %.2f ms, worst %.2f ms\n",
                    RespondDelayMs, beyond[beyond.size() / 2], beyond[beyond.size() * 99 / 100],
                    beyond.back());
    }
    std::printf("  CPU per poll: %.3f ms on the polling thread, %.3f ms in the process (slave "
                "included)\n",
                figures.ThreadCpuMs, figures.ProcessCpuMs);
}

} // namespace

int main()
{
    Report("read interval 5 ms", Measure(5));
    Report("read interval \"Read all\"", Measure(TComPort::MAXDWORD));
    return 0;
}
