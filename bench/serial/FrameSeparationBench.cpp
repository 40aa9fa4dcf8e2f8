// Whether each answer a poll accepts belongs to its own request, and how long the line stays
// silent between an answer and the next request, when the tool polls back to back ("Resp. delay
// (ms)" 0, "ReadintevalTimeout (ms)" 1) a slave that answers every request in turn, as libmodbus
// does. The answers come at wire speed, one character time per byte, or as a USB adapter with a
// 16 ms latency timer hands them over, in packets at each tick, which the port cannot know of on
// a pseudo-terminal. The slave is the simulated slave's fault model behind a pseudo-terminal;
// each request reads another first register, so an answer that belongs to an earlier request
// shows by its values.

#include "modbus/PollCycle.h"
#include "serial/BaudRate.h"
#include "serial/ComPorts.h"
#include "serial/LineRules.h"
#include "serial/PtyPair.h"
#include "support/PollRecord.h"
#include "tools/slave/SimSlave.h"

#include <poll.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Registers = 10;
constexpr int FirstRegister = 1000;
constexpr int RegisterSpread = 16;

constexpr auto UsbTick = std::chrono::milliseconds(16);
constexpr std::size_t UsbPacket = 62;

enum class TDelivery { Wire, Usb16 };

struct TCase {
    std::uint32_t BaudRate;
    TDelivery Delivery;
    std::uint32_t ReadInterval;
    int Polls;
};

struct TFigures {
    int Accepted = 0;
    int Stale = 0;
    // Requests that reached the slave while it was still sending an answer.
    int TalkedOver = 0;
    // The silence from an answer's last byte to the next request, as the slave saw it.
    std::vector<double> SilenceMs;
};

// Hands the answer over as the line would, and returns when its last byte went.
void Deliver(TPtyPair& pair, const ByteString& answer, const TCase& run, std::mt19937& random)
{
    const auto character = CharacterTime(run.BaudRate);
    const auto start = Clock::now();
    if (run.Delivery == TDelivery::Wire) {
        for (std::size_t i = 0; i < answer.size(); ++i) {
            std::this_thread::sleep_until(start + character * static_cast<long>(i + 1));
            pair.WriteMaster({answer[i]});
        }
        return;
    }
    std::uniform_int_distribution<long> phase(0, UsbTick.count() * 1000 - 1);
    auto tick = start + std::chrono::microseconds(phase(random));
    for (std::size_t handed = 0; handed < answer.size(); tick += UsbTick) {
        const auto arrived = std::min<std::size_t>(
            answer.size(), static_cast<std::size_t>((tick - start) / character));
        const std::size_t packet = std::min(UsbPacket, arrived - handed);
        std::this_thread::sleep_until(tick);
        if (packet > 0)
            pair.WriteMaster(ByteString(answer.begin() + static_cast<long>(handed),
                                        answer.begin() + static_cast<long>(handed + packet)));
        handed += packet;
    }
}

// Answers every request on the line in turn, until stop is set.
void PlaySlave(TPtyPair& pair, const TCase& run, const std::atomic<bool>& stop, TFigures& figures)
{
    prctl(PR_SET_TIMERSLACK, 1UL);
    std::mt19937 random(20261221);
    TSimSlave slave(TSimSlaveOptions{});
    std::optional<Clock::time_point> lastByte;
    while (!stop) {
        const ByteString request = pair.ReadMaster(8, std::chrono::milliseconds(200));
        if (request.size() < 8)
            continue;
        if (lastByte)
            figures.SilenceMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - *lastByte).count());
        Deliver(pair, slave.Answer(request), run, random);
        lastByte = Clock::now();
        pollfd line{pair.MasterFd(), POLLIN, 0};
        if (poll(&line, 1, 0) == 1) {
            ++figures.TalkedOver;
            lastByte.reset();
        }
    }
}

bool OwnValues(const ByteString& data, int first)
{
    if (data.size() != 1u + 2u * Registers)
        return false;
    for (int i = 0; i < Registers; ++i) {
        const std::uint16_t value = TSimSlave::Pattern(1, first + i);
        if (data[1 + 2 * i] != value >> 8 || data[2 + 2 * i] != (value & 0xFF))
            return false;
    }
    return true;
}

TFigures Measure(const TCase& run)
{
    TPtyPair pair;
    TComPort port;
    port.SetPortName(pair.SlavePath());
    port.SetParams(run.BaudRate, 8, 0, 0);
    port.SetReadInterval(run.ReadInterval);
    TFigures figures;
    std::atomic<bool> stop = false;
    std::thread slave([&] { PlaySlave(pair, run, stop, figures); });

    TPollPort pollPort = PollPortOf(port);
    TPollRecord polled;
    const TPollReports reports = polled.Reports(TPollRecord::TSleep::Real);
    TMBStatistics statistics;
    std::int32_t attemptIndex = 0;
    for (int i = 0; i < run.Polls; ++i) {
        TPollInputs inputs;
        inputs.First = FirstRegister + i % RegisterSpread;
        inputs.Second = Registers;
        inputs.RespondDelay = 0;
        inputs.FailTryCount = 1;
        polled.Clear();
        PollOnce(pollPort, inputs, reports, statistics, attemptIndex);
        if (polled.Answered) {
            ++figures.Accepted;
            figures.Stale += OwnValues(polled.Shown.Data, inputs.First) ? 0 : 1;
        }
    }
    stop = true;
    slave.join();
    return figures;
}

double Quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

} // namespace

int main()
{
    const TCase cases[] = {{9600, TDelivery::Wire, 1, 300},
                           {115200, TDelivery::Wire, 1, 2000},
                           {9600, TDelivery::Usb16, 1, 300},
                           {115200, TDelivery::Usb16, 1, 300}};
    for (const TCase& run : cases) {
        const TFigures figures = Measure(run);
        const double frame =
            std::chrono::duration<double, std::milli>(FrameSilence(CharacterTime(run.BaudRate)))
                .count();
        std::printf("%6u baud, %s, read interval %u ms, delay 0, %d polls: %d accepted, %d of "
                    "them answers to an earlier request; %d requests talked over an answer\n",
                    run.BaudRate, run.Delivery == TDelivery::Wire ? "wire speed" : "USB 16 ms",
                    run.ReadInterval, run.Polls, figures.Accepted, figures.Stale,
                    figures.TalkedOver);
        std::fflush(stdout);
        std::printf("  silence before a request: min %.2f ms, p1 %.2f ms, median %.2f ms "
                    "(frame silence %.2f ms)\n",
                    Quantile(figures.SilenceMs, 0), Quantile(figures.SilenceMs, 0.01),
                    Quantile(figures.SilenceMs, 0.5), frame);
    }
    return 0;
}
