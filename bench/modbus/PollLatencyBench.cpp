// How long an answered poll holds the caller beyond its response delay, and the CPU it costs,
// against a libmodbus slave on a pseudo-terminal; then the same slave answering the way real
// lines deliver (byte by byte, UART FIFO chunks, USB packets), beside mbpoll on that slave.

#include "modbus/PollCycle.h"
#include "serial/ComPorts.h"
#include "support/ModbusSlave.h"
#include "support/WatchedProcess.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Polls per read interval in Measure, and the divisor of its CPU figures.
constexpr int Polls = 300;
constexpr std::int32_t RespondDelayMs = 20;

// Reads a clock in milliseconds: 2 s and 500,000,000 ns give 2500. Only the difference of two
// readings of the same clock means anything; the callers use the monotonic clock for elapsed time
// and the CPU clocks for cost.
double ClockMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Receives what PollOnce reports and keeps the outcome for the measuring loops. The callbacks hold
// this, so a poller must stay where it was built: in a copy they would still write to the first
// object.
struct TPoller {
    TPollReports Reports;
    bool Success = false;
    // Data of the last received frame, which RightValues compares with the slave's pattern.
    ByteString Data;

    TPoller()
    {
        Reports.AddFrame = [this](TFrameDirection direction, TMBFrame frame) {
            if (direction == RX)
                Data = frame.Data;
        };
        Reports.SetRegisterValue = [](std::uint16_t, std::uint16_t) {};
        Reports.ShowStatistics = [] {};
        Reports.ShowProcess = [this](bool isRequest, bool ok, std::int32_t) {
            // Reports about the request are passed over, so that Success speaks of the answer.
            if (!isRequest)
                Success = ok;
        };
        // Waits for real, because the figures take the response delay off the measured time.
        Reports.Sleep = [](std::int32_t ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
    }
};

// Takes its own copy to sort. An even count gives the upper of the two middle values: of 4 values,
// the third smallest. The list must not be empty.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Of 300 values it takes index 297, the third largest. Up to 100 values the index is the last one,
// so for the paced cases p99 is simply the worst poll. The list must not be empty.
double P99(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() * 99 / 100];
}

// BeyondDelayMs has one entry per answered poll, while the CPU figures are averages over all
// polls, answered or not.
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

    TPollPort pollPort = PollPortOf(port);
    TFigures figures;
    TPoller poller;
    TPollInputs inputs;
    inputs.Address = 1;
    inputs.Function = 3;
    inputs.First = TModbusSlave::FirstRegister;
    inputs.Second = 10;
    inputs.RespondDelay = RespondDelayMs;
    inputs.FailTryCount = 1;

    TMBStatistics statistics;
    std::int32_t attemptIndex = 0;
    // The CPU clocks start after the slave and the port are set up, so that work is not charged to
    // the polls.
    const double threadStart = ClockMs(CLOCK_THREAD_CPUTIME_ID);
    const double processStart = ClockMs(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < Polls; ++i) {
        const double start = ClockMs(CLOCK_MONOTONIC);
        PollOnce(pollPort, inputs, poller.Reports, statistics, attemptIndex);
        const double elapsed = ClockMs(CLOCK_MONOTONIC) - start;
        if (poller.Success) {
            ++figures.Answered;
            // With a delay of 20 ms, a poll that took 23.5 ms counts as 3.5 ms. Polls without a
            // good answer are left out.
            figures.BeyondDelayMs.push_back(elapsed - RespondDelayMs);
        }
    }
    figures.ThreadCpuMs = (ClockMs(CLOCK_THREAD_CPUTIME_ID) - threadStart) / Polls;
    // The slave runs inside this process, so this figure includes its work as well.
    figures.ProcessCpuMs = (ClockMs(CLOCK_PROCESS_CPUTIME_ID) - processStart) / Polls;
    return figures;
}

void Report(const char* name, const TFigures& figures)
{
    std::printf("%s: %d of %d polls answered\n", name, figures.Answered, Polls);
    const std::vector<double>& beyond = figures.BeyondDelayMs;
    // With no poll answered there is no median, and max_element would return end(), which must not
    // be dereferenced.
    if (!beyond.empty())
        std::printf("  beyond RespondDelay %d ms: median %.2f ms, p99 %.2f ms, worst %.2f ms\n",
                    RespondDelayMs, Median(beyond), P99(beyond),
                    *std::max_element(beyond.begin(), beyond.end()));
    std::printf("  CPU per poll: %.3f ms on the polling thread, %.3f ms in the process (slave "
                "included)\n",
                figures.ThreadCpuMs, figures.ProcessCpuMs);
}

// The tool's default settings.
constexpr std::uint32_t DefaultReadInterval = 1;
constexpr std::int32_t DefaultRespondDelay = 100;
constexpr std::int32_t DefaultFailTryCount = 1;

// One way of delivering the answer at one speed and size. BaudRate sets the slave's pacing and
// also the speed of the master that polls it.
struct TPacedCase {
    const char* Name;
    TDelivery Delivery;
    std::uint32_t BaudRate;
    int Registers;
};

// The time the paced answer takes to come; a whole answer comes at once.
double WireMs(const TPacedCase& paced)
{
    if (paced.Delivery == TDelivery::Whole)
        return 0;
    // An RTU answer has 5 bytes around the registers (address, function, byte count and two of
    // CRC) and 2 per register, at 10 bits a byte. 125 registers at 9600 baud are 255 bytes, about
    // 265.6 ms.
    return (5.0 + 2.0 * paced.Registers) * 10.0 * 1000.0 / paced.BaudRate;
}

// Enough polls for a median and a p99 while a slow line stays within seconds a case.
int PollsFor(const TPacedCase& paced)
{
    // Aims at 8 s a case, with 20 ms of overhead assumed per poll. 125 registers at 1200 baud take
    // about 2145 ms a poll, which gives 3 and is raised to 4; a fast line takes 120 ms and gets 66
    // polls.
    const double pollMs = std::max<double>(DefaultRespondDelay, WireMs(paced)) + 20;
    return std::clamp(static_cast<int>(8000 / pollMs), 4, 100);
}

bool RightValues(const ByteString& data, int registers)
{
    // Expects one leading byte and two per register, so 3 bytes for one register. The test comes
    // first because the loop below indexes without checking.
    if (data.size() != 1u + 2u * static_cast<unsigned>(registers))
        return false;
    for (int i = 0; i < registers; ++i) {
        // Registers come high byte first: 0x1234 must arrive as 0x12, 0x34.
        const std::uint16_t value = TModbusSlave::Pattern(TModbusSlave::FirstRegister + i);
        if (data[1 + 2 * i] != value >> 8 || data[2 + 2 * i] != (value & 0xFF))
            return false;
    }
    return true;
}

// The time the slave measured for its last answer. The callers wait until the slave is idle before
// asking, so that it belongs to the poll just made.
double DeliveryMs(const TModbusSlave& slave)
{
    return std::chrono::duration<double, std::milli>(slave.LastDeliveryTime()).count();
}

struct TPacedFigures {
    // Inside this struct the name hides the constant Polls; the count here varies by case.
    int Polls = 0;
    int Answered = 0;
    std::vector<double> BeyondMs;
};

// Beyond: the poll's time past the larger of the response delay and the answer's delivery time
// (the slave answers while the master waits), and past the read interval.
TPacedFigures MeasureTool(TModbusSlave& slave, const TPacedCase& paced, int polls)
{
    TComPort port;
    port.SetPortName(slave.PortPath());
    port.SetParams(paced.BaudRate, 8, 0, 0);
    port.SetReadInterval(DefaultReadInterval);
    TPollPort pollPort = PollPortOf(port);
    TPoller poller;
    TPollInputs inputs;
    inputs.First = TModbusSlave::FirstRegister;
    inputs.Second = paced.Registers;
    inputs.RespondDelay = DefaultRespondDelay;
    inputs.FailTryCount = DefaultFailTryCount;
    TMBStatistics statistics;
    std::int32_t attemptIndex = 0;
    TPacedFigures figures;
    figures.Polls = polls;
    for (int i = 0; i < polls; ++i) {
        // Emptied before each poll, so that values left from an earlier answer cannot pass for
        // this one's.
        poller.Data.clear();
        const double start = ClockMs(CLOCK_MONOTONIC);
        PollOnce(pollPort, inputs, poller.Reports, statistics, attemptIndex);
        const double elapsed = ClockMs(CLOCK_MONOTONIC) - start;
        // An answer cut by the read is still on its way: let it end before the next request.
        slave.WaitUntilIdle();
        if (poller.Success && RightValues(poller.Data, paced.Registers)) {
            ++figures.Answered;
            // An answer delivered in 266 ms and a poll of 272 ms give 272 - 1 - 266 = 5 ms. One
            // delivered in 7 ms hides behind the 100 ms delay, so a poll of 110 ms gives 9 ms.
            figures.BeyondMs.push_back(elapsed - DefaultReadInterval
                                       - std::max<double>(DefaultRespondDelay, DeliveryMs(slave)));
        }
    }
    return figures;
}

// One mbpoll run per poll: its time includes starting the process.
bool RunMbpoll(const std::string& device, const TPacedCase& paced, double& elapsedMs)
{
    const std::string baud = std::to_string(paced.BaudRate);
    const std::string count = std::to_string(paced.Registers);
    // mbpoll numbers registers from 1 and the slave's pattern from 0, hence the + 1 here and the -
    // 1 where its lines are read.
    const std::string reference = std::to_string(TModbusSlave::FirstRegister + 1);
    std::vector<std::string> words = {"mbpoll",  "-m", "rtu", "-b", baud,  "-P",
                                      "none",    "-a", "1",   "-t", "4",   "-r",
                                      reference, "-c", count, "-1", device};
    std::string output;
    const double start = ClockMs(CLOCK_MONOTONIC);
    try {
        TWatchedProcess mbpoll(words);
        output = mbpoll.ReadToEnd();
        if (mbpoll.Wait() != 0)
            return false;
    } catch (const std::system_error&) {
        return false;
    }
    // Set only after a run that exited with 0; the caller uses it only when this function returns
    // true. Reading the output below is not timed.
    elapsedMs = ClockMs(CLOCK_MONOTONIC) - start;
    // Lines "[reference]: value", one per register.
    int right = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        int ref = 0;
        long value = 0;
        // Lines of any other form, such as mbpoll's banner, fail the match and are passed over.
        if (std::sscanf(line.c_str(), "[%d]: %ld", &ref, &value) == 2
            && value == TModbusSlave::Pattern(ref - 1))
            ++right;
    }
    // A missing line fails the poll just as a wrong value does.
    return right == paced.Registers;
}

TPacedFigures MeasureMbpoll(TModbusSlave& slave, const TPacedCase& paced, int polls)
{
    TPacedFigures figures;
    figures.Polls = polls;
    for (int i = 0; i < polls; ++i) {
        double elapsed = 0;
        // mbpoll does not empty the line's input when it opens it; opening a port does.
        TComPort().SetPortName(slave.PortPath());
        const bool answered = RunMbpoll(slave.PortPath(), paced, elapsed);
        slave.WaitUntilIdle();
        if (answered) {
            ++figures.Answered;
            // No response delay or read interval is taken off, as those are settings of the tool
            // and not of mbpoll.
            figures.BeyondMs.push_back(elapsed - DeliveryMs(slave));
        }
    }
    return figures;
}

void ReportPaced(const char* who, const TPacedFigures& figures)
{
    std::printf("    %-7s answered %3d/%-3d (%5.1f%%)", who, figures.Answered, figures.Polls,
                100.0 * figures.Answered / figures.Polls);
    // Median and P99 need at least one value; a case with no good answer prints its count alone.
    if (!figures.BeyondMs.empty())
        std::printf("  beyond: median %7.2f ms, p99 %7.2f ms", Median(figures.BeyondMs),
                    P99(figures.BeyondMs));
    std::printf("\n");
}

bool HaveMbpoll()
{
    // The shell returns a non-zero status when the command is not found, so 0 means that mbpoll is
    // there and ran.
    return std::system("mbpoll -V >/dev/null 2>&1") == 0;
}

void MeasurePaced()
{
    const TPacedCase cases[] = {
        {"whole", TDelivery::Whole, 9600, 125},
        {"byte-by-byte", TDelivery::ByteByByte, 1200, 1},
        {"byte-by-byte", TDelivery::ByteByByte, 1200, 125},
        {"byte-by-byte", TDelivery::ByteByByte, 9600, 1},
        {"byte-by-byte", TDelivery::ByteByByte, 9600, 125},
        {"byte-by-byte", TDelivery::ByteByByte, 115200, 1},
        {"byte-by-byte", TDelivery::ByteByByte, 115200, 125},
        {"fifo-14", TDelivery::Fifo14, 1200, 125},
        {"fifo-14", TDelivery::Fifo14, 9600, 1},
        {"fifo-14", TDelivery::Fifo14, 9600, 125},
        {"fifo-14", TDelivery::Fifo14, 115200, 125},
        {"usb-62/16ms", TDelivery::UsbPackets, 1200, 125},
        {"usb-62/16ms", TDelivery::UsbPackets, 9600, 1},
        {"usb-62/16ms", TDelivery::UsbPackets, 9600, 125},
        {"usb-62/16ms", TDelivery::UsbPackets, 115200, 125},
    };
    const bool mbpoll = HaveMbpoll();
    std::printf("\nPaced slave, default settings (read interval %u ms, response delay %d ms, "
                "%d attempt).\n"
                "  delivery: the slave's time from its answer to the last piece on the line (wire "
                "time and the model's pauses);\n"
                "  tool: beyond = poll time - max(response delay, delivery) - read interval;\n"
                "  mbpoll (one process a poll, start-up included): beyond = run time - "
                "delivery.%s\n",
                DefaultReadInterval, DefaultRespondDelay, DefaultFailTryCount,
                mbpoll ? "" : "\n  mbpoll is not installed: its rows are left out.");
    for (const TPacedCase& paced : cases) {
        // A new slave for each case, so no pacing or unfinished answer carries over. The tool and
        // mbpoll then poll that same slave in turn, the same number of times.
        TModbusSlave slave(1);
        slave.SetDelivery(paced.Delivery, paced.BaudRate);
        const int polls = PollsFor(paced);
        std::printf("  %-12s %6u baud, %3d registers (wire %.1f ms)\n", paced.Name, paced.BaudRate,
                    paced.Registers, WireMs(paced));
        ReportPaced("tool", MeasureTool(slave, paced, polls));
        if (mbpoll)
            ReportPaced("mbpoll", MeasureMbpoll(slave, paced, polls));
        // A slow case takes seconds; flushing shows its rows at once even when the output goes to
        // a pipe or a file.
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Looked for only as the first argument; it skips the two unpaced measurements.
    const bool pacedOnly = argc > 1 && std::string(argv[1]) == "--paced";
    if (!pacedOnly) {
        Report("read interval 5 ms", Measure(5));
        Report("read interval \"Read all\"", Measure(TComPort::MAXDWORD));
    }
    MeasurePaced();
    return 0;
}
