// The tool's own time per poll over TCP on loopback, beside mbpoll -m tcp polling the same
// libmodbus Modbus TCP slave: polls on an open connection (mbpoll's loop timed by its output
// lines), the connect and first poll, and one mbpoll run (process start, connect, one poll) next
// to the start of an empty process. Then the tool over RTU over TCP against the simulated slave.

#include "modbus/MBPort.h"
#include "support/ModbusSlave.h"
#include "support/ModbusTcpSlave.h"
#include "support/WatchedProcess.h"
#include "tools/slave/SlaveTcp.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int Polls = 2000;
constexpr int Runs = 100;
// The tool's default: the silence after the answer that ends its read.
constexpr std::uint32_t ReadInterval = 1;

double ClockMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> values, int percent)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * percent / 100)];
}

void Report(const char* what, const std::vector<double>& ms, int asked)
{
    std::printf("  %-50s %4zu/%-4d  median %7.3f ms  p99 %7.3f ms  worst %7.3f ms\n", what,
                ms.size(), asked, Percentile(ms, 50), Percentile(ms, 99),
                *std::max_element(ms.begin(), ms.end()));
}

struct TPoller {
    TMBPort Port;
    TPollReports Reports;
    TPollInputs Inputs;
    TMBStatistics Statistics;
    bool Answered = false;

    TPoller(int registers)
    {
        Reports.AddFrame = [](TFrameDirection, TMBFrame) {};
        Reports.SetRegisterValue = [](std::uint16_t, std::uint16_t) {};
        Reports.ShowStatistics = [] {};
        Reports.ShowProcess = [this](bool isRequest, bool ok, std::int32_t) {
            if (!isRequest)
                Answered = ok;
        };
        Reports.Sleep = [](std::int32_t) {};
        Inputs.First = TModbusSlave::FirstRegister;
        Inputs.Second = registers;
    }

    bool Open(const std::string& name)
    {
        Port.SetPortName(name);
        Port.SetReadInterval(ReadInterval);
        return Port.Connected();
    }

    bool Poll()
    {
        TPollPort line = PollPortOf(Port);
        std::int32_t attempt = 0;
        Answered = false;
        PollOnce(line, Inputs, Reports, Statistics, attempt);
        return Answered;
    }
};

// Polls on one open connection: the time of each beyond the read interval, and the CPU of all.
void MeasureOpenConnection(const char* what, const std::string& name, int registers)
{
    TPoller poller(registers);
    if (!poller.Open(name)) {
        std::printf("  %s: %s\n", what, poller.Port.OpenFaultText().c_str());
        return;
    }
    std::vector<double> beyond;
    const double cpuStart = ClockMs(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < Polls; ++i) {
        const double start = ClockMs(CLOCK_MONOTONIC);
        if (poller.Poll())
            beyond.push_back(ClockMs(CLOCK_MONOTONIC) - start - ReadInterval);
    }
    const double cpu = (ClockMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / Polls;
    Report(what, beyond, Polls);
    std::printf("  %-50s %.3f ms on the polling thread\n", "  CPU per poll", cpu);
}

// Connect and one poll, as one mbpoll run does without starting a process.
void MeasureConnectAndPoll(const std::string& name, int registers)
{
    std::vector<double> ms;
    for (int i = 0; i < Runs; ++i) {
        const double start = ClockMs(CLOCK_MONOTONIC);
        TPoller poller(registers);
        if (poller.Open(name) && poller.Poll())
            ms.push_back(ClockMs(CLOCK_MONOTONIC) - start - ReadInterval);
    }
    Report("tool: connect + one poll, beyond the interval", ms, Runs);
}

// Runs words to its end, its output in output; false when it did not start or failed.
bool Run(const std::vector<std::string>& words, std::string& output, double& elapsedMs)
{
    const double start = ClockMs(CLOCK_MONOTONIC);
    try {
        TWatchedProcess child(words);
        output = child.ReadToEnd();
        const int status = child.Wait();
        elapsedMs = ClockMs(CLOCK_MONOTONIC) - start;
        return status == 0;
    } catch (const std::system_error&) {
        return false;
    }
}

// Lines "[reference]: value", one per register, each the libmodbus slave's pattern.
bool RightValues(const std::string& output, int registers)
{
    int right = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        int ref = 0;
        long value = 0;
        if (std::sscanf(line.c_str(), "[%d]: %ld", &ref, &value) == 2
            && value == TModbusSlave::Pattern(ref - 1))
            ++right;
    }
    return right == registers;
}

void MeasureMbpoll(const TModbusTcpSlave& slave, int registers)
{
    std::vector<double> runs;
    std::vector<double> empty;
    std::string output;
    for (int i = 0; i < Runs; ++i) {
        double elapsed = 0;
        if (Run({"mbpoll", "-m", "tcp", "-p", std::to_string(slave.Port()), "-a", "1", "-t", "4",
                 "-r", std::to_string(TModbusSlave::FirstRegister + 1), "-c",
                 std::to_string(registers), "-1", "127.0.0.1"},
                output, elapsed)
            && RightValues(output, registers))
            runs.push_back(elapsed);
        if (Run({"true"}, output, elapsed))
            empty.push_back(elapsed);
    }
    if (runs.empty()) {
        std::printf("  mbpoll: no run answered\n");
        return;
    }
    // mbpoll waits 20 ms after it connects, before its first request.
    Report("mbpoll -m tcp -1: one run (connect, 20 ms, poll)", runs, Runs);
    Report("an empty process (true), started the same way", empty, Runs);
}

// mbpoll polling every periodMs on one connection: the time between the starts of two polls
// beyond the period, which it sleeps after each poll, is its poll and its printing. Its output is
// line-buffered through stdbuf so that each line comes when it is printed.
void MeasureMbpollLoop(const TModbusTcpSlave& slave, int registers)
{
    constexpr int PeriodMs = 11;
    std::vector<std::string> words = {"stdbuf",
                                      "-oL",
                                      "mbpoll",
                                      "-m",
                                      "tcp",
                                      "-p",
                                      std::to_string(slave.Port()),
                                      "-a",
                                      "1",
                                      "-t",
                                      "4",
                                      "-r",
                                      std::to_string(TModbusSlave::FirstRegister + 1),
                                      "-c",
                                      std::to_string(registers),
                                      "-l",
                                      std::to_string(PeriodMs),
                                      "127.0.0.1"};
    std::vector<double> starts;
    try {
        TWatchedProcess mbpoll(words);
        std::string pending;
        for (std::string piece; starts.size() <= static_cast<std::size_t>(Runs)
                                && !(piece = mbpoll.ReadMore()).empty();) {
            const double now = ClockMs(CLOCK_MONOTONIC);
            pending += piece;
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                if (pending.starts_with("-- Polling"))
                    starts.push_back(now);
                pending.erase(0, end + 1);
            }
        }
    } catch (const std::system_error&) {
        return;
    }
    std::vector<double> beyond;
    for (std::size_t i = 1; i < starts.size(); ++i)
        beyond.push_back(starts[i] - starts[i - 1] - PeriodMs);
    if (!beyond.empty())
        Report("mbpoll -m tcp -l 11: polls, beyond the period", beyond, Runs);
}

bool HaveMbpoll()
{
    return std::system("mbpoll -V >/dev/null 2>&1") == 0;
}

} // namespace

int main()
{
    const bool mbpoll = HaveMbpoll();
    std::printf(
        "Modbus TCP on loopback, a libmodbus slave on a thread of this process; function 03, "
        "read interval %u ms, response delay 0.\n"
        "Beyond: a poll's time less the read interval, which the read waits after the "
        "answer's last byte.%s\n",
        ReadInterval, mbpoll ? "" : "\nmbpoll is not installed: its rows are left out.");
    for (const int registers : {10, 125}) {
        const TModbusTcpSlave slave;
        std::printf("\n%d registers:\n", registers);
        MeasureOpenConnection("tool: polls on an open connection, beyond", slave.Name(), registers);
        MeasureConnectAndPoll(slave.Name(), registers);
        if (mbpoll) {
            MeasureMbpollLoop(slave, registers);
            MeasureMbpoll(slave, registers);
        }
        std::fflush(stdout);
    }
    std::printf(
        "\nRTU over TCP on loopback, the simulated slave on a thread of this process; as on a "
        "line, each request\nwaits for a frame's silence, 1.75 ms after the last answer's "
        "last byte, so back-to-back polls take 0.75 ms more:\n");
    for (const int registers : {10, 125}) {
        TSimSlaveOptions options;
        options.FirstRegister = TModbusSlave::FirstRegister;
        options.LastRegister = TModbusSlave::LastRegister;
        const TSimTcpSlaveThread slave(TTcpLink::RtuOverTcp, options);
        const std::string what = "tool: " + std::to_string(registers) + " registers, beyond";
        MeasureOpenConnection(what.c_str(), slave.Name(), registers);
    }
    return 0;
}
